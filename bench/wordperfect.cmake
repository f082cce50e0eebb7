# Decoding speed of the WordPerfect filter.
lexivo_add_benchmark(wordperfect_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wordperfect_decode.cpp
  LIBS wordperfect_testkit)
