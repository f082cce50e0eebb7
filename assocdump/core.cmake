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
    set(assocdump_fixture ${CMAKE_CURRENT_LIST_DIR}/machine_fixture_posix.cpp)
  endif()
  lexivo_add_gtest(assocdump_scan_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp ${assocdump_fixture}
    LIBS assocdump_core)
endif()
