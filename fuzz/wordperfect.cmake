# The WordPerfect filter's four exports over arbitrary documents.
lexivo_add_fuzzer(wordperfect_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wordperfect_exports.cpp
  LIBS wordperfect_testkit)
