// Looks shared by the Win32 windows: the design font, raised panels and
// bitmap buttons with a two-image glyph.
#pragma once

#include <windows.h>

namespace assocdump::win32 {

// "MS Sans Serif" at the given size; the font mapper gives the nearest
// sans-serif face where the system lacks it. The caller deletes it.
HFONT CreateDesignFont(int points);

// Registers the panel window class "TPanel" once: a raised edge, a parent
// for controls that passes their notifications on to its own parent.
const char* PanelClass(HINSTANCE instance);

// Creates a child control with the given font.
HWND CreateControl(DWORD exStyle, const char* className, const char* text, DWORD style, int x,
                   int y, int width, int height, HWND parent, int id, HFONT font);

// Draws an owner-drawn bitmap button: its face, then the glyph (the normal
// or the disabled image of the strip) and the caption centred side by side.
void DrawBitBtn(const DRAWITEMSTRUCT& item, HBITMAP glyphStrip);

// Loads a glyph strip from the resources.
HBITMAP LoadGlyph(HINSTANCE instance, int id);

}  // namespace assocdump::win32
