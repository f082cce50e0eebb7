# Times of the association scan: the literal extension search against the
# indexed one, over registries like a fresh Wine prefix's and larger ones.
if(TARGET assocdump_core)
  lexivo_add_benchmark(assocdump_scan_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/assocdump_scan_bench.cpp
    LIBS assocdump_core)
endif()
