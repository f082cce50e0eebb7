#include "assocdump/win32/wait_form.h"

#include "assocdump/win32/design.h"

namespace assocdump::win32 {

namespace {
const COLORREF kGray = RGB(128, 128, 128);
const char* const kClassName = "TWaitForm";
}  // namespace

LRESULT CALLBACK TWaitForm::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        auto font = reinterpret_cast<HFONT>(GetWindowLongPtrA(window, GWLP_USERDATA));
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, kGray);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        TextOutA(dc, 2, 2, WaitText, lstrlenA(WaitText));
        SelectObject(dc, oldFont);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void TWaitForm::Show() {
    static HBRUSH grayBrush = CreateSolidBrush(kGray);
    WNDCLASSA existing;
    if (!GetClassInfoA(instance_, kClassName, &existing)) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance_;
        wc.hCursor = LoadCursor(nullptr, IDC_WAIT);
        wc.hbrBackground = grayBrush;
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);
    }
    font_ = CreateDesignFont(10);
    handle_ = CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, "", WS_POPUP, 229, 168, 207, 31, owner_,
                              nullptr, instance_, nullptr);
    if (!handle_) return;
    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(font_));
    ShowWindow(handle_, SW_SHOWNOACTIVATE);
    UpdateWindow(handle_);
    GdiFlush();
    // Let the window system put the box on screen before the scan takes the
    // thread (Wine, for one, hands drawing to X only while messages are read):
    // a look at the box's own messages, without taking any user input.
    MSG msg;
    while (PeekMessageA(&msg, handle_, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&msg);
    PeekMessageA(&msg, handle_, 0, 0, PM_NOREMOVE);
}

void TWaitForm::Free() {
    if (handle_) DestroyWindow(handle_);
    handle_ = nullptr;
    if (font_) DeleteObject(font_);
    font_ = nullptr;
}

}  // namespace assocdump::win32
