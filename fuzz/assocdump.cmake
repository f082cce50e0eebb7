# The Wine registry file reader behind the POSIX machine registry.
lexivo_add_fuzzer(assocdump_winereg_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assocdump_winereg_fuzzer.cpp
  LIBS lexivo::platform)
