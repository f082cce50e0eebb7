# The Win32 windows under Wine with a virtual display: gui_test.sh starts
# Xvfb, then the driver (a Windows program) starts assocdump.exe, finds its
# main window by its caption, clicks OK and Cancel and checks the file.
add_executable(assocdump_gui_driver ${CMAKE_CURRENT_LIST_DIR}/main_form_driver.cpp)
target_include_directories(assocdump_gui_driver PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(assocdump_gui_driver PRIVATE user32)
set_target_properties(assocdump_gui_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LEXIVO_TEST_DIR})

# The program with a test double of the scan that writes a fixed entry pair
# and, on request, takes its time: for the wait-box test and for pictures of
# the windows.
add_executable(assocdump_with_stub_scan WIN32 ${CMAKE_CURRENT_LIST_DIR}/main.cpp
               ${CMAKE_CURRENT_LIST_DIR}/assocdump.rc
               ${CMAKE_CURRENT_LIST_DIR}/../testing/stub_scan_win32.cpp)
target_link_libraries(assocdump_with_stub_scan PRIVATE assocdump_windows)
set_target_properties(assocdump_with_stub_scan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LEXIVO_TEST_DIR})

# The tests share one Wine prefix of their own, whose desktop can serve one X
# display at a time: they run one after the other.
if(LEXIVO_EMULATOR)
  add_test(NAME assocdump_win32_gui
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/gui_test.sh ${LEXIVO_EMULATOR}
            $<TARGET_FILE:assocdump_gui_driver> $<TARGET_FILE:assocdump>
            ${CMAKE_CURRENT_BINARY_DIR}/gui_test $<TARGET_FILE:assocdump_scan>)
  set_tests_properties(assocdump_win32_gui PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240
                        RESOURCE_LOCK assocdump_wine_display)
  add_test(NAME assocdump_win32_wait_box
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/gui_test.sh ${LEXIVO_EMULATOR}
            $<TARGET_FILE:assocdump_gui_driver> $<TARGET_FILE:assocdump_with_stub_scan>
            ${CMAKE_CURRENT_BINARY_DIR}/wait_box_test --wait-box)
  set_tests_properties(assocdump_win32_wait_box PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240
                        RESOURCE_LOCK assocdump_wine_display)
endif()
