# The toolkit-free association scan, assocdump_core, over this machine: the
# system registry through platform/ on Windows (machine_win32.cpp), the files
# of a Wine prefix on POSIX (wine/). Its console driver assocdump_scan (for
# tests, not installed), its test support and its tests.

# Wine's registry file format and code page: the reader of the POSIX machine.
# It makes no system call, so it is built on every side, and its tests and
# fuzzer run wherever the build does.
add_library(assocdump_wine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wine/codepage1252.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wine/reg_hive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wine/reg_parser.cpp)
target_include_directories(assocdump_wine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(assocdump_wine PUBLIC lexivo::platform)

if(WIN32)
  set(assocdump_machine ${CMAKE_CURRENT_LIST_DIR}/machine_win32.cpp)
else()
  set(assocdump_machine ${CMAKE_CURRENT_LIST_DIR}/wine/machine_posix.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/wine/prefix_posix.cpp)
endif()
add_library(assocdump_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/associations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan.cpp
  ${assocdump_machine})
target_include_directories(assocdump_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(assocdump_core PUBLIC lexivo::platform)
if(NOT WIN32)
  target_link_libraries(assocdump_core PUBLIC assocdump_wine)
endif()

# Support of the tests, the scan driver and the benchmark: the in-memory
# registry and the reference class search.
add_library(assocdump_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/testing/memory_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testing/reference_search.cpp)
target_link_libraries(assocdump_test_support PUBLIC assocdump_core assocdump_wine)

add_executable(assocdump_scan ${CMAKE_CURRENT_LIST_DIR}/scan_driver.cpp)
target_link_libraries(assocdump_scan PRIVATE assocdump_core assocdump_test_support)

if(LEXIVO_TESTS)
  # The machine registry of the tests: a Wine prefix made from
  # testdata/system.reg on POSIX, keys written into the registry on Windows.
  if(WIN32)
    set(assocdump_fixture ${CMAKE_CURRENT_LIST_DIR}/testing/machine_fixture_win32.cpp)
  else()
    set(assocdump_fixture ${CMAKE_CURRENT_LIST_DIR}/testing/machine_fixture_posix.cpp)
  endif()
  add_library(assocdump_machine_fixture STATIC ${assocdump_fixture})
  target_link_libraries(assocdump_machine_fixture PUBLIC assocdump_test_support lexivo::testing)

  set(assocdump_scan_tests ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp)
  if(NOT WIN32)
    list(APPEND assocdump_scan_tests ${CMAKE_CURRENT_LIST_DIR}/wine/machine_posix_test.cpp)
  endif()
  lexivo_add_gtest(assocdump_scan_test SOURCES ${assocdump_scan_tests}
    LIBS assocdump_core assocdump_machine_fixture)
  add_dependencies(assocdump_scan_test assocdump_scan)
  lexivo_add_gtest(assocdump_wine_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wine/codepage1252_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/wine/reg_test.cpp
    LIBS assocdump_wine lexivo::testing)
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

# The class search timed, literal against indexed, and the memory the Wine
# registry reader holds; that reader fuzzed.
lexivo_add_benchmark(assocdump_scan_bench SOURCES assocdump_scan_bench.cpp
  LIBS assocdump_core assocdump_test_support)
lexivo_add_fuzzer(assocdump_winereg_fuzzer SOURCES assocdump_winereg_fuzzer.cpp LIBS assocdump_wine)
# The indexed class search against the plain one over generated registries.
lexivo_add_fuzzer(assocdump_scan_fuzz SOURCES assocdump_scan_fuzz.cpp LIBS assocdump_test_support)
