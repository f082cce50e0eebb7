/*
 * Builds the main window and turns its control events into calls on the exporter. Create must
 * succeed before Show and the message loop: it passes the object to WndProc through the creation
 * parameter, makes the two panels with their controls and hooks the edit box. Clicks and edits
 * then arrive in WndProc as WM_COMMAND and go on to the handler methods, which read the file name
 * and mode from the controls themselves. Closing the window posts the quit message that ends
 * RunMessageLoop.
 */
#include "assocdump/win32/main_form.h"

#include <commdlg.h>

#include <vector>

#include "assocdump/win32/about_form.h"
#include "assocdump/win32/design.h"
#include "assocdump/win32/resources.h"
#include "assocdump/win32/wait_form.h"

namespace assocdump::win32 {

namespace {

const char* const kClassName = "TMainForm";
const DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT, here and on both panels, lets Tab reach controls that are grandchildren of
// the window.
const DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

TMainForm::TMainForm(HINSTANCE instance, Exporter exporter)
    : instance_(instance), exporter_(std::move(exporter)) {}

TMainForm::~TMainForm() {
    // After a normal close the window is gone but handle_ still holds its old value, hence the
    // IsWindow test. The window goes before the font, which its controls use until then.
    if (handle_ && IsWindow(handle_)) DestroyWindow(handle_);
    if (font_) DeleteObject(font_);
    if (okGlyph_) DeleteObject(okGlyph_);
    if (cancelGlyph_) DeleteObject(cancelGlyph_);
}

// On failure, whatever was made so far stays in the members and the destructor releases it.
bool TMainForm::Create() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance_;
    wc.hIcon = LoadIconA(instance_, MAKEINTRESOURCEA(IDI_ASSOCDUMP));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour given as a class brush must be its index plus one, so that index 0 differs
    // from no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc)) return false;

    font_ = CreateDesignFont(8);
    okGlyph_ = LoadGlyph(instance_, IDB_OK_GLYPH);
    cancelGlyph_ = LoadGlyph(instance_, IDB_CANCEL_GLYPH);

    // This is the client area, filled by the panels side by side: 328 + 105 = 433. The adjusted
    // rectangle has a negative left and top, so the outer size is taken as a difference.
    RECT outer = {0, 0, 433, 162};
    AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
    handle_ = CreateWindowExA(kExStyle, kClassName, "assocdump   ", kStyle, 200, 108,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              instance_, this);
    if (!handle_) return false;

    // Children are created in tab order: Panel1 (OK, Cancel, "About...")
    // before Panel2 (the edit box, "...", the radio group).
    const char* panel = PanelClass(instance_);
    Panel1 = CreateControl(WS_EX_CONTROLPARENT, panel, " ", WS_CLIPSIBLINGS, 328, 0, 105, 162,
                           handle_, ID_PANEL1, font_);
    // OK starts disabled; FormActivate sets its state from the text when the window is activated.
    BitBtn1 = CreateControl(0, "BUTTON", "OK", BS_OWNERDRAW | WS_TABSTOP | WS_DISABLED, 8, 96, 89,
                            25, Panel1, ID_BITBTN1, font_);
    BitBtn2 = CreateControl(0, "BUTTON", "Cancel", BS_OWNERDRAW | WS_TABSTOP, 8, 128, 89, 25,
                            Panel1, ID_BITBTN2, font_);
    BitBtn3 = CreateControl(0, "BUTTON", "About...", BS_OWNERDRAW | WS_TABSTOP, 8, 8, 89, 25,
                            Panel1, ID_BITBTN3, font_);

    Panel2 = CreateControl(WS_EX_CONTROLPARENT, panel, " ", WS_CLIPSIBLINGS, 0, 0, 328, 162,
                           handle_, ID_PANEL2, font_);
    Label1 = CreateControl(0, "STATIC", "Enter file  name:", SS_LEFT | SS_NOPREFIX, 16, 16, 120, 13,
                           Panel2, ID_LABEL1, font_);
    Edit1 = CreateControl(WS_EX_CLIENTEDGE, "EDIT", "fm.ext", ES_AUTOHSCROLL | WS_TABSTOP, 16, 40,
                          265, 21, Panel2, ID_EDIT1, font_);
    Button1 = CreateControl(0, "BUTTON", "...", BS_PUSHBUTTON | WS_TABSTOP, 288, 37, 25, 25, Panel2,
                            ID_BUTTON1, font_);
    RadioGroup1 =
        CreateControl(0, "BUTTON", "", BS_GROUPBOX, 16, 72, 297, 81, Panel2, ID_RADIOGROUP1, font_);
    // WS_GROUP starts the radio group and "Add" continues it, so checking one automatically clears
    // the other.
    RadioItemRewrite =
        CreateControl(0, "BUTTON", "Rewrite", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 26, 86,
                      281, 30, Panel2, ID_RADIO_REWRITE, font_);
    RadioItemAdd = CreateControl(0, "BUTTON", "Add", BS_AUTORADIOBUTTON, 26, 116, 281, 30, Panel2,
                                 ID_RADIO_ADD, font_);
    if (!Panel1 || !Panel2 || !Edit1 || !BitBtn1 || !BitBtn2 || !BitBtn3) return false;
    SendMessageA(RadioItemRewrite, BM_SETCHECK, BST_CHECKED, 0);

    // The label is as wide as its text.
    HDC dc = GetDC(Label1);
    HGDIOBJ oldFont = SelectObject(dc, font_);
    SIZE size = {};
    GetTextExtentPoint32A(dc, "Enter file  name:", 17, &size);
    SelectObject(dc, oldFont);
    ReleaseDC(Label1, dc);
    SetWindowPos(Label1, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);

    // Key presses of the edit box pass through Edit1KeyPress.
    SetWindowLongPtrA(Edit1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The object pointer is stored first because Edit1Proc uses it on each WM_CHAR below 0x100
    // and, to reach editProc_, on whatever it passes on.
    editProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(Edit1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TMainForm::Edit1Proc)));
    return true;
}

void TMainForm::Show(int showCommand) {
    ShowWindow(handle_, showCommand);
    UpdateWindow(handle_);
}

std::string TMainForm::EditText() const {
    // The length leaves out the terminating zero, so the buffer is one longer; an empty box gives
    // a one-byte buffer and an empty string.
    const int length = GetWindowTextLengthA(Edit1);
    std::vector<char> text(length + 1);
    const int got = GetWindowTextA(Edit1, text.data(), length + 1);
    return std::string(text.data(), got > 0 ? got : 0);
}

int TMainForm::RadioGroupItemIndex() const {
    // 1 means "Add"; any other state counts as 0, "Rewrite".
    return SendMessageA(RadioItemAdd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void TMainForm::FormActivate() { EnableWindow(BitBtn1, OkEnabled(EditText())); }

void TMainForm::Edit1Change() { EnableWindow(BitBtn1, OkEnabled(EditText())); }

// FilterEditKey returns the key to use in place of the typed one, so a changed key means the typed
// one is refused.
bool TMainForm::Edit1KeyPress(char key) { return FilterEditKey(key, EditText()) != key; }

void TMainForm::Button1Click() {
    // The open-file dialog with every setting at its default: no filter, no
    // title, no initial folder.
    std::vector<char> fileName(4096, '\0');
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = handle_;
    dialog.lpstrFile = fileName.data();
    dialog.nMaxFile = static_cast<DWORD>(fileName.size());
    dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
    // Cancelling leaves the edit box as it was. A chosen name raises EN_CHANGE, so Edit1Change
    // updates OK without a call here.
    if (GetOpenFileNameA(&dialog)) SetWindowTextA(Edit1, fileName.data());
}

void TMainForm::BitBtn1Click() {
    TWaitForm waitForm(instance_, handle_);
    // An empty result means success; otherwise it is the text to report.
    const std::string failure = RunOk(exporter_, EditText(), RadioGroupItemIndex(), waitForm);
    if (!failure.empty()) {
        MessageBoxA(handle_, ErrorBoxText(failure).c_str(), ApplicationTitle, MB_OK | MB_ICONERROR);
    }
}

void TMainForm::BitBtn2Click() { SendMessageA(handle_, WM_CLOSE, 0, 0); }

void TMainForm::BitBtn3Click() {
    // Created anew each time and freed when its modal run returns.
    TAboutForm aboutForm(instance_, handle_);
    aboutForm.ShowModal();
}

LRESULT CALLBACK TMainForm::Edit1Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // The range test comes before the cast, which would otherwise cut 0x120 down to 0x20, a blank.
    if (message == WM_CHAR && wParam < 0x100 && form->Edit1KeyPress(static_cast<char>(wParam))) {
        // The key became a line feed, which a single-line box does not insert.
        return 0;
    }
    return CallWindowProcA(form->editProc_, window, message, wParam, lParam);
}

LRESULT CALLBACK TMainForm::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent before this one find no object and get default handling. This one also goes on
    // to DefWindowProcA, whose result lets creation continue.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!form) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_ACTIVATE:
        // Edit1 is null until Create has made it, and FormActivate needs its text. The break
        // leaves default activation, which sets the focus, in place.
        if (LOWORD(wParam) != WA_INACTIVE && form->Edit1) form->FormActivate();
        break;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == ID_EDIT1 && code == EN_CHANGE) {
            form->Edit1Change();
        } else if (code == BN_CLICKED) {
            switch (id) {
            case ID_BUTTON1:
                form->Button1Click();
                break;
            case ID_BITBTN1:
                form->BitBtn1Click();
                break;
            // Escape also ends here, since the dialog key handling sends IDCANCEL, which is 2,
            // with the code BN_CLICKED.
            case ID_BITBTN2:
                form->BitBtn2Click();
                break;
            case ID_BITBTN3:
                form->BitBtn3Click();
                break;
            default:
                break;
            }
        }
        return 0;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // "About..." has no glyph and is drawn with null.
        HBITMAP glyph = nullptr;
        if (item->CtlID == ID_BITBTN1) glyph = form->okGlyph_;
        if (item->CtlID == ID_BITBTN2) glyph = form->cancelGlyph_;
        DrawBitBtn(*item, glyph);
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int RunMessageLoop(HWND mainWindow) {
    MSG msg;
    // GetMessageA gives 0 for the quit message and -1 for an error; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // A message taken by IsDialogMessageA has already been dispatched, so it must not be
        // dispatched again. IsWindow covers messages still queued after the main window is
        // destroyed.
        if (IsWindow(mainWindow) && IsDialogMessageA(mainWindow, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace assocdump::win32
