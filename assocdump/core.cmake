# The toolkit-free association scan: assocdump_core, its console driver
# assocdump_scan (for tests, not installed) and its tests.
add_library(assocdump_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/associations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan.cpp)
target_include_directories(assocdump_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(assocdump_core PUBLIC lexivo::platform)
if(WIN32)
  target_link_libraries(assocdump_core PUBLIC advapi32)
endif()

add_executable(assocdump_scan ${CMAKE_CURRENT_LIST_DIR}/scan_driver.cpp)
target_link_libraries(assocdump_scan PRIVATE assocdump_core)

if(LEXIVO_TESTS)
  # The machine registry of the tests: a Wine prefix made from
  # testdata/system.reg on POSIX, keys written into the registry on Windows.
  if(WIN32)
    set(assocdump_fixture ${CMAKE_CURRENT_LIST_DIR}/machine_fixture_win32.cpp)
  else()
    set(assocdump_fixture ${CMAKE_CURRENT_LIST_DIR}/machine_fixture_posix.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/machine_posix_test.cpp)
  endif()
  lexivo_add_gtest(assocdump_scan_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp ${assocdump_fixture}
    LIBS assocdump_core)
endif()

# Both sides on one fresh Wine prefix: needs a Linux build tree beside this
# Windows one (LEXIVO_LINUX_BUILD, default build/linux of the source tree).
if(LEXIVO_TESTS AND WIN32 AND CMAKE_CROSSCOMPILING)
  set(LEXIVO_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/linux CACHE PATH
      "A Linux build tree whose assocdump_scan the cross-side test compares with")
  add_test(NAME assocdump_both_sides
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/compare_sides.sh
                   $<TARGET_FILE:assocdump_scan> ${LEXIVO_LINUX_BUILD}
                   ${CMAKE_BINARY_DIR}/assocdump-both-sides)
  set_tests_properties(assocdump_both_sides PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240)
endif()

# The class search timed, literal against indexed; the Wine registry file
# reader behind the POSIX machine registry fuzzed.
lexivo_add_benchmark(assocdump_scan_bench SOURCES assocdump_scan_bench.cpp LIBS assocdump_core)
lexivo_add_fuzzer(assocdump_winereg_fuzzer SOURCES assocdump_winereg_fuzzer.cpp LIBS lexivo::platform)
