# Build conventions shared by every component.
include(GNUInstallDirs)

# The build tree keeps every program in bin/, peeler beside its plug-ins:
#   bin/peeler[.exe], bin/Filters/NAME.dll, bin/notedump, ...
# (the installed layout is LexivoInstall.cmake's).
set(LEXIVO_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(LEXIVO_FILTER_DIR ${LEXIVO_BIN_DIR}/Filters)
set(LEXIVO_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${LEXIVO_BIN_DIR})

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
endif()

# Windows modules with their sections at page boundaries in the file as in
# memory: Wine then maps them straight from the file instead of reading each
# one in, about 0.7 ms less per library loaded, which peeler does for every
# filter it finds and again for the one it uses.
if(WIN32)
  add_link_options(-Wl,--file-alignment,4096)
endif()

# Calling convention and export marking of the filter interface.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(LEXIVO_ABI_DEFINITIONS "LEXIVO_CALL=__stdcall" "LEXIVO_EXPORT=__declspec(dllexport)")
  else()
    set(LEXIVO_ABI_DEFINITIONS "LEXIVO_EXPORT=__declspec(dllexport)")
  endif()
else()
  set(LEXIVO_ABI_DEFINITIONS "LEXIVO_EXPORT=__attribute__((visibility(\"default\")))")
endif()

# ---------------------------------------------------------------------------
# Testing: GoogleTest from the system, or built from Debian's source tree when
# cross-compiling. Windows test executables run under Wine through the
# emulator wrapper, each build tree with its own private prefix.
if(LEXIVO_TESTS)
  enable_testing()
  include(GoogleTest)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(LEXIVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  # For tests that start Windows programs themselves (a program under test,
  # regedit, a GUI driver): the same wrapper, so the same private prefix.
  set(LEXIVO_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
else()
  set(LEXIVO_EMULATOR "")
endif()

# lexivo_add_gtest(NAME SOURCES ... [LIBS ...] [ENV VAR=VALUE])
# A GoogleTest executable in tests/, its cases discovered when the tests run.
function(lexivo_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LEXIVO_TEST_DIR})
  target_compile_definitions(${name} PRIVATE
    LEXIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LEXIVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props "")
  if(T_ENV)
    # Discovered tests take their properties through a generated script that
    # splits lists, so only one variable can be passed this way.
    list(LENGTH T_ENV env_count)
    if(env_count GREATER 1)
      message(FATAL_ERROR "lexivo_add_gtest(${name}): ENV takes one VAR=VALUE")
    endif()
    set(props PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       WORKING_DIRECTORY ${LEXIVO_TEST_DIR} ${props})
endfunction()

# lexivo_add_filter(NAME SOURCES ... [LIBS ...] [OUTPUT_DIR dir] [NO_INSTALL])
# A text-filter plug-in, in one shape for every filter: its sources, the
# exports included, are compiled once into the object library NAME_core,
# which the tests, the benchmark and the fuzzer link; the plug-in NAME.dll
# (an ELF shared object on Linux) is made of the same objects, in bin/Filters
# unless OUTPUT_DIR says otherwise (test plug-ins). It links nothing of the
# system but the interface and the filter kit, both header-only. Compile
# definitions set on NAME apply to the core's sources too.
#
# The plug-in set is known here alone: lexivo_plugins builds every plug-in
# of bin/Filters and its property LEXIVO_PLUGIN_NAMES lists them; the rows
# that lexivo_filter_contract gives them are written to plugins.txt at the
# top of the build tree, one line "NAME SAMPLE CLOSE EXTENSION..." each, for
# the tests and scripts that go through every plug-in.
add_custom_target(lexivo_plugins)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/plugins.txt
  CONTENT "# name sample close-without-conversion extension...\n$<JOIN:$<TARGET_PROPERTY:lexivo_plugins,LEXIVO_PLUGIN_ROWS>,\n>\n")
function(lexivo_add_filter name)
  cmake_parse_arguments(F "NO_INSTALL" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  set(core ${name}_core)
  add_library(${core} OBJECT ${F_SOURCES})
  target_link_libraries(${core} PUBLIC lexivo::filter_kit ${F_LIBS})
  target_compile_definitions(${core} PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  set_target_properties(${core} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name} MODULE)
  target_link_libraries(${name} PRIVATE ${core})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${name})
  if(WIN32)
    # Undecorated export names (GetFilterExtensions, not _GetFilterExtensions@0).
    target_link_options(${name} PRIVATE -Wl,--kill-at)
    # The start-up's question for the shared libgcc, answered at once (see
    # the file); the programs have it from the platform library.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/libgcc_lookup_win32.cpp)
  endif()
  if(F_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${F_OUTPUT_DIR})
  else()
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${LEXIVO_FILTER_DIR})
    add_dependencies(lexivo_plugins ${name})
    set_property(TARGET lexivo_plugins APPEND PROPERTY LEXIVO_PLUGIN_NAMES ${name})
  endif()
  if(NOT F_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${LEXIVO_INSTALL_FILTERDIR})
  endif()
endfunction()

# lexivo_vector_sources(TARGET core FLAGS flag... SOURCES file...)
# Sources of the object library `core` that hold a filter's scanner for one
# vector width, each compiled with that width's instruction set (FLAGS) on
# x86, 32- and 64-bit. The filter picks among them at load time by what the
# processor has, so only these files may carry the wider instructions.
# Elsewhere they compile without the flags, and their code drops out by the
# compiler's own macros. With the tests, vector_object_STEM checks that the
# object of each file defines no code but its scanner entry point (see
# cmake/check_vector_objects.cmake).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(LEXIVO_X86 ON)
else()
  set(LEXIVO_X86 OFF)
endif()
function(lexivo_vector_sources)
  cmake_parse_arguments(V "" "TARGET" "FLAGS;SOURCES" ${ARGN})
  if(NOT LEXIVO_X86)
    return()
  endif()
  set_source_files_properties(${V_SOURCES} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS "${V_FLAGS}")
  if(LEXIVO_TESTS)
    foreach(source IN LISTS V_SOURCES)
      get_filename_component(stem ${source} NAME_WE)
      add_test(NAME vector_object_${stem}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM}
          "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${V_TARGET}>,|>" "-DSOURCES=${source}"
          -P ${PROJECT_SOURCE_DIR}/cmake/check_vector_objects.cmake)
    endforeach()
  endif()
endfunction()

# lexivo_filter_contract(NAME SAMPLE file EXTENSIONS ext... CLOSE_WITHOUT_CONVERSION code)
# What the contract test and the package checks hold the plug-in NAME of
# bin/Filters to: its sample in samples/, whose text it gives is
# filters/testkit/testdata/ with the sample's name and .txt; the extensions
# GetFilterExtensions lists, in order; what CloseFilteredStream answers on a
# record with no conversion open.
function(lexivo_filter_contract name)
  cmake_parse_arguments(C "" "SAMPLE;CLOSE_WITHOUT_CONVERSION" "EXTENSIONS" ${ARGN})
  if(NOT C_SAMPLE OR NOT C_EXTENSIONS OR "${C_CLOSE_WITHOUT_CONVERSION}" STREQUAL "")
    message(FATAL_ERROR "lexivo_filter_contract(${name}): SAMPLE, EXTENSIONS and CLOSE_WITHOUT_CONVERSION")
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/samples/${C_SAMPLE})
    message(FATAL_ERROR "lexivo_filter_contract(${name}): samples/${C_SAMPLE} is missing")
  endif()
  list(JOIN C_EXTENSIONS " " extensions)
  set_property(TARGET lexivo_plugins APPEND PROPERTY LEXIVO_PLUGIN_ROWS
    "${name} ${C_SAMPLE} ${C_CLOSE_WITHOUT_CONVERSION} ${extensions}")
endfunction()

# lexivo_version_resource(TARGET
#   FILE_DESCRIPTION s COMMENTS s INTERNAL_NAME s ORIGINAL_FILENAME s
#   FILE_VERSION s PRODUCT_VERSION s
#   [FILE_VERSION_NUMBER a.b.c.d] [PRODUCT_VERSION_NUMBER a.b.c.d]
#   [LEGAL_COPYRIGHT s] [LEGAL_TRADEMARKS s])
# Adds a Windows version resource naming the product and its maker; does
# nothing on other targets. FILE_VERSION and PRODUCT_VERSION are the version
# strings; the *_NUMBER values are the binary versions (default 1.0.0.0).
set(LEXIVO_PRODUCT_NAME "Lexivo")
set(LEXIVO_COMPANY_NAME "Morvane Technologies, Inc.")
set(LEXIVO_LEGAL_COPYRIGHT "Copyright (C) Morvane Technologies, Inc. All rights reserved.")
set(LEXIVO_LEGAL_TRADEMARKS "Lexivo is a trademark of Morvane Technologies, Inc.")
set(LEXIVO_HOME_PAGE "https://www.morvane.example/")
set(LEXIVO_FILTERS_PAGE "https://www.morvane.example/lexivo/")
function(lexivo_version_resource target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(V "" "FILE_DESCRIPTION;COMMENTS;INTERNAL_NAME;ORIGINAL_FILENAME;PRODUCT_VERSION;FILE_VERSION;FILE_VERSION_NUMBER;PRODUCT_VERSION_NUMBER;LEGAL_COPYRIGHT;LEGAL_TRADEMARKS" "" ${ARGN})
  if(NOT V_FILE_VERSION)
    set(V_FILE_VERSION "1.0.0.0")
  endif()
  if(NOT V_FILE_VERSION_NUMBER)
    set(V_FILE_VERSION_NUMBER "1.0.0.0")
  endif()
  if(NOT V_PRODUCT_VERSION_NUMBER)
    set(V_PRODUCT_VERSION_NUMBER "1.0.0.0")
  endif()
  if(NOT V_LEGAL_COPYRIGHT)
    set(V_LEGAL_COPYRIGHT "${LEXIVO_LEGAL_COPYRIGHT}")
  endif()
  if(NOT V_LEGAL_TRADEMARKS)
    set(V_LEGAL_TRADEMARKS "${LEXIVO_LEGAL_TRADEMARKS}")
  endif()
  string(REPLACE "." "," V_FILE_VERSION_COMMAS "${V_FILE_VERSION_NUMBER}")
  string(REPLACE "." "," V_PRODUCT_VERSION_COMMAS "${V_PRODUCT_VERSION_NUMBER}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# ---------------------------------------------------------------------------
# Benchmarks (Google Benchmark, native builds only) and libFuzzer targets
# (clang, the sanitize preset). Each component declares its own; the sources
# live in bench/ and fuzz/, seeds in fuzz/corpus/<target>/.
if(LEXIVO_BENCH AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark REQUIRED)
  set(LEXIVO_BENCH_ENABLED ON)
else()
  set(LEXIVO_BENCH_ENABLED OFF)
endif()
if(LEXIVO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "LEXIVO_FUZZ needs clang")
endif()
if(LEXIVO_FUZZ)
  # Coverage feedback from every library a fuzzer links, not only from the
  # harness: the fuzzers' build instruments all the code it compiles (the
  # sanitizers' runtime, which every target of that build links, takes the
  # counters of the programs and tests that are no fuzzers).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# lexivo_add_benchmark(NAME SOURCES ... [LIBS ...]): bench/NAME in the build tree.
function(lexivo_add_benchmark name)
  if(NOT LEXIVO_BENCH_ENABLED)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM B_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/bench/)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_definitions(${name} PRIVATE LEXIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             LEXIVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# lexivo_add_rate_program(NAME DEFINE macro LIBS ...): bench/NAME in every
# build, the cross builds among them (no benchmark library): one filter's
# one-thread rate from bench/filter_rate.cpp, for the filter that macro picks.
function(lexivo_add_rate_program name)
  cmake_parse_arguments(R "" "DEFINE" "LIBS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/bench/filter_rate.cpp)
  target_link_libraries(${name} PRIVATE ${R_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${R_DEFINE})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# lexivo_add_fuzzer(NAME SOURCES ... [LIBS ...]): fuzzers/NAME in the build
# tree, run by scripts/fuzz.sh; the target lexivo_fuzzers builds them all.
if(LEXIVO_FUZZ)
  add_custom_target(lexivo_fuzzers)
endif()
function(lexivo_add_fuzzer name)
  if(NOT LEXIVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM Z_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/fuzz/)
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  add_dependencies(lexivo_fuzzers ${name})
endfunction()
