/*
 * Supplies the fonts, panels, controls and glyph buttons that the windows are built from. Fonts
 * and bitmaps belong to the caller, who must keep them as long as a control uses them and then
 * delete them. Owner-drawn buttons send WM_DRAWITEM to their parent, and a panel passes it further
 * up, so the window that calls DrawBitBtn may lie above the panel.
 */
#include "assocdump/win32/design.h"

namespace assocdump::win32 {

HFONT CreateDesignFont(int points) {
    HDC screen = GetDC(nullptr);
    // A negative height asks for the character height without the internal leading. 8 points at 96
    // dots per inch are 8 * 96 / 72 = 10.67, rounded to -11.
    const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
}

namespace {

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Controls on a panel notify the panel, not the window around it. Passing these on, with the
    // parent's answer returned, lets that window handle them as if the controls were its own.
    case WM_COMMAND:
    case WM_DRAWITEM:
        return SendMessageA(GetParent(window), message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT rect;
        GetClientRect(window, &rect);
        DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

// Registers the class at the first call for a module and afterwards just returns the name, so it
// can be called in front of every panel's creation.
const char* PanelClass(HINSTANCE instance) {
    static const char* const name = "TPanel";
    WNDCLASSA existing;
    if (!GetClassInfoA(instance, name, &existing)) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PanelProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = name;
        RegisterClassA(&wc);
    }
    return name;
}

// The parent must exist already, as the module handle is read from it. Returns null when the
// window cannot be created.
HWND CreateControl(DWORD exStyle, const char* className, const char* text, DWORD style, int x,
                   int y, int width, int height, HWND parent, int id, HFONT font) {
    HWND control = CreateWindowExA(
        exStyle, className, text, style | WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE)), nullptr);
    // WM_SETFONT does not hand over ownership: the control keeps using the caller's font.
    if (control && font) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

// Width and height of 0 without LR_DEFAULTSIZE load the bitmap at its own size. Null when the
// resource cannot be loaded, which DrawBitBtn takes as a button without a glyph.
HBITMAP LoadGlyph(HINSTANCE instance, int id) {
    return static_cast<HBITMAP>(
        LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

namespace {

// Copies one image of the strip onto dc, leaving its light gray pixels out.
void DrawTransparent(HDC dc, int x, int y, HBITMAP strip, int index) {
    BITMAP info;
    if (!strip || !GetObjectA(strip, sizeof info, &info)) return;
    // The strip holds two images of equal width side by side: index 0 is the enabled one, 1 the
    // disabled one.
    const int width = info.bmWidth / 2;
    const int height = info.bmHeight;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ oldSource = SelectObject(source, strip);
    HDC maskDc = CreateCompatibleDC(dc);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    HGDIOBJ oldMask = SelectObject(maskDc, mask);
    // The mask is white where the glyph is see-through.
    SetBkColor(source, RGB(192, 192, 192));
    // Copying colour to a one-bit bitmap turns pixels of the source's background colour white and
    // all others black.
    BitBlt(maskDc, 0, 0, width, height, source, index * width, 0, SRCCOPY);
    // The one-bit mask is drawn with the target's text and background colours, so these must be
    // black and white for the AND below to keep or clear whole pixels.
    const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
    // XOR, AND, XOR needs no second buffer. Where the mask is white, the two XORs cancel out:
    // target F0 and source C0 give 30, stay 30, and return to F0. Where it is black, the AND
    // leaves 0 and the last XOR puts in the source pixel itself.
    BitBlt(dc, x, y, width, height, source, index * width, 0, SRCINVERT);
    BitBlt(dc, x, y, width, height, maskDc, 0, 0, SRCAND);
    BitBlt(dc, x, y, width, height, source, index * width, 0, SRCINVERT);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    // A bitmap cannot be deleted while it is selected into a device context, so the old ones go
    // back first.
    SelectObject(maskDc, oldMask);
    DeleteObject(mask);
    DeleteDC(maskDc);
    SelectObject(source, oldSource);
    DeleteDC(source);
}

}  // namespace

// Paints the whole button from its state, whatever part the system asked to have redrawn. The
// glyph strip may be null.
void DrawBitBtn(const DRAWITEMSTRUCT& item, HBITMAP glyphStrip) {
    HDC dc = item.hDC;
    RECT rect = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));

    // A longer caption is cut to 63 characters, which leaves room for the terminating null.
    char caption[64] = {};
    GetWindowTextA(item.hwndItem, caption, sizeof caption);
    const int length = lstrlenA(caption);
    HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(item.hwndItem, WM_GETFONT, 0, 0)));
    SIZE text = {};
    GetTextExtentPoint32A(dc, caption, length, &text);
    BITMAP info = {};
    int glyphWidth = 0, glyphHeight = 0;
    if (glyphStrip && GetObjectA(glyphStrip, sizeof info, &info)) {
        glyphWidth = info.bmWidth / 2;
        glyphHeight = info.bmHeight;
    }
    // The gap is needed only between a glyph and a caption; with just one of them it would push
    // the content off centre.
    const int spacing = glyphWidth && length ? 4 : 0;
    const int shift = pressed ? 1 : 0;
    const int total = glyphWidth + spacing + text.cx;
    // Glyph, gap and text are centred as one block. On a 75 wide button a 16 wide glyph and 14
    // wide text make 34, so drawing starts at 20, or at 21 while pressed.
    int x = rect.left + (rect.right - rect.left - total) / 2 + shift;
    const int middle = (rect.top + rect.bottom) / 2 + shift;
    if (glyphWidth) {
        DrawTransparent(dc, x, middle - glyphHeight / 2, glyphStrip, disabled ? 1 : 0);
        x += glyphWidth + spacing;
    }
    SetBkMode(dc, TRANSPARENT);
    const int textY = middle - text.cy / 2;
    // The disabled look is a light copy one pixel down and right, with the gray text over it; the
    // light copy has to be drawn first.
    if (disabled) {
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        TextOutA(dc, x + 1, textY + 1, caption, length);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    } else {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    }
    TextOutA(dc, x, textY, caption, length);
    SelectObject(dc, oldFont);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = rect;
        InflateRect(&focus, -4, -4);
        DrawFocusRect(dc, &focus);
    }
}

}  // namespace assocdump::win32
