// The main window: the extension file's name, the write mode, and the
// buttons that run the scan, show the About box and end the program.
#pragma once

#include <string>

#include <windows.h>

#include "assocdump/main_behaviour.h"

namespace assocdump::win32 {

class TMainForm {
  public:
    TMainForm(HINSTANCE instance, Exporter exporter);
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Creates the window and its controls; false when that fails.
    bool Create();
    void Show(int showCommand);
    HWND Handle() const { return handle_; }

    void FormActivate();
    void Edit1Change();
    // True when the key is to be dropped.
    bool Edit1KeyPress(char key);
    void Button1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

  private:
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK Edit1Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    std::string EditText() const;
    int RadioGroupItemIndex() const;

    HINSTANCE instance_;
    Exporter exporter_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HBITMAP okGlyph_ = nullptr;
    HBITMAP cancelGlyph_ = nullptr;
    WNDPROC editProc_ = nullptr;

    HWND Panel1 = nullptr;
    HWND BitBtn3 = nullptr;
    HWND BitBtn1 = nullptr;
    HWND BitBtn2 = nullptr;
    HWND Panel2 = nullptr;
    HWND Label1 = nullptr;
    HWND Edit1 = nullptr;
    HWND Button1 = nullptr;
    HWND RadioGroup1 = nullptr;
    HWND RadioItemRewrite = nullptr;
    HWND RadioItemAdd = nullptr;
};

// Runs the program's message loop until the main window is closed.
int RunMessageLoop(HWND mainWindow);

}  // namespace assocdump::win32
