# The RTF filter over a several-megabyte document of prose.
lexivo_add_benchmark(rtf_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtf_bench.cpp LIBS rtf_core)
