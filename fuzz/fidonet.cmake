# The two FidoNet readers: no crash, no hang, no read outside a field, and the
# same output whatever the block sizes.
lexivo_add_fuzzer(fidonet_notedump_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fidonet_notedump_fuzz.cpp
                  LIBS notedump_core)
lexivo_add_fuzzer(fidonet_parceldump_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fidonet_parceldump_fuzz.cpp
                  LIBS parceldump_core)
