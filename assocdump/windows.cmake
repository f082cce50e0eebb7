# The program assocdump and its windows. The behaviour of the main window is
# toolkit-free (main_behaviour); the windows are Qt 6 Widgets on Linux and the
# Win32 API on Windows, chosen here by their folder.

add_library(assocdump_behaviour STATIC ${CMAKE_CURRENT_SOURCE_DIR}/main_behaviour.cpp)
target_include_directories(assocdump_behaviour PUBLIC ${PROJECT_SOURCE_DIR})

if(WIN32)
  add_library(assocdump_windows STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/design.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/main_form.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/about_form.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/wait_form.cpp)
  target_link_libraries(assocdump_windows PUBLIC assocdump_behaviour user32 gdi32 comdlg32)
  set(assocdump_entry ${CMAKE_CURRENT_SOURCE_DIR}/win32/main.cpp
                      ${CMAKE_CURRENT_SOURCE_DIR}/win32/assocdump.rc)
  set(assocdump_exe_kind WIN32)
else()
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_library(assocdump_windows STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/qt/design.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/qt/main_form.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/qt/about_form.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/qt/wait_form.cpp)
  set_target_properties(assocdump_windows PROPERTIES AUTOMOC ON)
  target_link_libraries(assocdump_windows PUBLIC assocdump_behaviour Qt6::Widgets)
  qt_add_resources(assocdump_windows assocdump_images
    PREFIX /assocdump
    BASE ${CMAKE_CURRENT_SOURCE_DIR}/res
    FILES ${CMAKE_CURRENT_SOURCE_DIR}/res/ok_glyph.bmp
          ${CMAKE_CURRENT_SOURCE_DIR}/res/cancel_glyph.bmp
          ${CMAKE_CURRENT_SOURCE_DIR}/res/assocdump.ico)
  set(assocdump_entry ${CMAKE_CURRENT_SOURCE_DIR}/qt/main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/qt/start.cpp)
  set(assocdump_exe_kind "")
endif()

# The program: the windows and the scan (assocdump_core, core.cmake).
add_executable(assocdump ${assocdump_exe_kind} ${assocdump_entry})
target_link_libraries(assocdump PRIVATE assocdump_windows assocdump_core)
lexivo_version_resource(assocdump
  FILE_DESCRIPTION "File association exporter"
  COMMENTS "Exports the registered Open commands into the file manager's extension file"
  INTERNAL_NAME "assocdump"
  ORIGINAL_FILENAME "assocdump.exe"
  PRODUCT_VERSION "${PROJECT_VERSION}")
install(TARGETS assocdump RUNTIME DESTINATION ${LEXIVO_INSTALL_BINDIR})
lexivo_add_man_page(assocdump.1)
lexivo_add_desktop_entry(assocdump.desktop res/icon_png.py)

if(LEXIVO_TESTS)
  lexivo_add_gtest(assocdump_behaviour_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main_behaviour_test.cpp
    LIBS assocdump_behaviour)
  if(WIN32)
    include(${CMAKE_CURRENT_SOURCE_DIR}/win32/tests.cmake)
  else()
    lexivo_add_gtest(assocdump_qt_test
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qt/main_form_test.cpp
              ${CMAKE_CURRENT_SOURCE_DIR}/qt/leak_check.cpp
      LIBS assocdump_windows Qt6::Test
      ENV QT_QPA_PLATFORM=offscreen)
    lexivo_add_gtest(assocdump_qt_scan_test
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qt/main_form_scan_test.cpp
              ${CMAKE_CURRENT_SOURCE_DIR}/qt/leak_check.cpp
      LIBS assocdump_windows assocdump_core assocdump_machine_fixture Qt6::Test
      ENV QT_QPA_PLATFORM=offscreen)
    # The program without a display: one line and exit 1, not Qt's abort.
    add_test(NAME assocdump_program
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/program_test.sh $<TARGET_FILE:assocdump>)
    set_tests_properties(assocdump_program PROPERTIES TIMEOUT 60)
    # Pictures of the windows for the documentation (res/screenshots.sh).
    add_executable(assocdump_qt_shots ${CMAKE_CURRENT_SOURCE_DIR}/qt/screenshots_main.cpp)
    target_link_libraries(assocdump_qt_shots PRIVATE assocdump_windows Qt6::Test)
    set_target_properties(assocdump_qt_shots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LEXIVO_TEST_DIR})
  endif()
endif()
