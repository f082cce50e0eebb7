# The RTF filter's four exports, with fuzzer-chosen output room and input
# block sizes, checked against a one-call conversion of the same document.
lexivo_add_fuzzer(rtf_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtf_fuzz.cpp LIBS rtf_core)
