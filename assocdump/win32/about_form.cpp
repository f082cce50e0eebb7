/*
 * Creates the window and its controls in the constructor, shows them in ShowModal and frees them
 * in the destructor. The window procedure finds its object through the window's user data and
 * reports a click or a close by setting closed_, which the message loop tests after each message.
 * Nothing sets closed_ back, so one object serves one showing.
 */
#include "assocdump/win32/about_form.h"

#include "assocdump/about_texts.h"
#include "assocdump/win32/design.h"
#include "assocdump/win32/resources.h"

namespace assocdump::win32 {

namespace {

const char* const kClassName = "TAboutForm";

// Measures the text in the given font first, so the label is just as large as its caption. The
// font has to be selected into the device context for that, and the old one put back before the
// context is released.
HWND NewLabel(HWND parent, int id, const char* text, int x, int y, HFONT font) {
    HDC dc = GetDC(parent);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
    SelectObject(dc, old);
    ReleaseDC(parent, dc);
    return CreateControl(0, "STATIC", text, SS_LEFT | SS_NOPREFIX, x, y, size.cx, size.cy, parent,
                         id, font);
}

}  // namespace

TAboutForm::TAboutForm(HINSTANCE instance, HWND owner) : instance_(instance), owner_(owner) {
    // A class can be registered once per module, so a second About box reuses the first one's.
    WNDCLASSA existing;
    if (!GetClassInfoA(instance_, kClassName, &existing)) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance_;
        wc.hIcon = LoadIconA(instance_, MAKEINTRESOURCEA(IDI_ASSOCDUMP));
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);
    }
    font_ = CreateDesignFont(8);
    okGlyph_ = LoadGlyph(instance_, IDB_OK_GLYPH);
    // The last argument hands this object to WndProc, which receives it in WM_NCCREATE.
    handle_ = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, "About", WS_OVERLAPPEDWINDOW, 200,
                              108, 308, 125, owner_, nullptr, instance_, this);
    if (!handle_) return;
    Label1 = NewLabel(handle_, ID_ABOUT_LABEL1, AboutYearAndAuthor, 24, 16, font_);
    Label3 = NewLabel(handle_, ID_ABOUT_LABEL3, AboutWebAddress, 24, 56, font_);
    Label2 = NewLabel(handle_, ID_ABOUT_LABEL2, AboutEmail, 24, 72, font_);
    BitBtn1 = CreateControl(0, "BUTTON", "OK", BS_OWNERDRAW | WS_TABSTOP, 216, 64, 75, 25, handle_,
                            ID_ABOUT_BITBTN1, font_);
}

TAboutForm::~TAboutForm() {
    // The window goes first, since its controls still use the font and the glyph.
    if (handle_) DestroyWindow(handle_);
    if (font_) DeleteObject(font_);
    if (okGlyph_) DeleteObject(okGlyph_);
}

// Only marks the box as closed; ShowModal hides it, and the destructor destroys it.
void TAboutForm::BitBtn1Click() { closed_ = true; }

void TAboutForm::ShowModal() {
    if (!handle_) return;
    EnableWindow(owner_, FALSE);
    ShowWindow(handle_, SW_SHOW);
    SetFocus(BitBtn1);
    MSG msg;
    bool quit = false;
    while (!closed_) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        // Zero means WM_QUIT and -1 an error; both end the loop.
        if (got <= 0) {
            quit = true;
            break;
        }
        // Handles keyboard moves such as Tab and dispatches what it handles, so only the other
        // messages are dispatched here.
        if (!IsDialogMessageA(handle_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Give the owner back its input before the box goes, so that it becomes
    // the active window again.
    EnableWindow(owner_, TRUE);
    ShowWindow(handle_, SW_HIDE);
    SetActiveWindow(owner_);
    // This loop has taken WM_QUIT off the queue, so it is posted again for the outer loop to end
    // as well.
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

LRESULT CALLBACK TAboutForm::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TAboutForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE has stored the
    // pointer.
    if (!form) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            form->BitBtn1Click();
            return 0;
        }
        break;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        DrawBitBtn(*item, form->okGlyph_);
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT bevel = {8, 8, 8 + 201, 8 + 89};
        DrawEdge(dc, &bevel, BDR_RAISEDINNER, BF_RECT);
        EndPaint(window, &paint);
        return 0;
    }
    // Not passed on, because the default handling would destroy the window while handle_ still
    // refers to it.
    case WM_CLOSE:
        form->BitBtn1Click();
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace assocdump::win32
