// The wait box: borderless, gray, "Please wait..." at 2, 2 in 10 points.
#pragma once

#include <windows.h>

#include "assocdump/main_behaviour.h"

namespace assocdump::win32 {

class TWaitForm : public WaitBox {
  public:
    explicit TWaitForm(HINSTANCE instance, HWND owner) : instance_(instance), owner_(owner) {}
    ~TWaitForm() override { Free(); }

    // Creates the box, shows it without activating it and draws its text
    // at once, before the scan takes the thread.
    void Show() override;
    void Free() override;

    HWND Handle() const { return handle_; }

  private:
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    HWND owner_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
};

}  // namespace assocdump::win32
