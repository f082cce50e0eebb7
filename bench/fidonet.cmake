# End-to-end speed of notedump and parceldump on large generated inputs.
lexivo_add_benchmark(fidonet_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/fidonet_bench.cpp
                     LIBS notedump_core parceldump_core)
