// The About box: the author's credits and an OK button; modal.
#pragma once

#include <windows.h>

namespace assocdump::win32 {

class TAboutForm {
  public:
    TAboutForm(HINSTANCE instance, HWND owner);
    ~TAboutForm();
    TAboutForm(const TAboutForm&) = delete;
    TAboutForm& operator=(const TAboutForm&) = delete;

    // Shows the box and runs its own message loop until it is closed; the
    // owner takes no input meanwhile.
    void ShowModal();

    void BitBtn1Click();

    HWND Handle() const { return handle_; }

  private:
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    HWND owner_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HBITMAP okGlyph_ = nullptr;
    bool closed_ = false;
    HWND Label1 = nullptr;
    HWND Label3 = nullptr;
    HWND Label2 = nullptr;
    HWND BitBtn1 = nullptr;
};

}  // namespace assocdump::win32
