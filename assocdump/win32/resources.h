// Resource and control identifiers of the Win32 windows, shared by the
// resource script, the windows and the window test driver.
#pragma once

#define IDI_ASSOCDUMP 1
#define IDB_OK_GLYPH 101
#define IDB_CANCEL_GLYPH 102

// Main window controls.
#define ID_BITBTN3 201  // "About..."
#define ID_BITBTN1 202  // OK (not the dialog's default: Enter does not run the scan)
#define ID_BITBTN2 2    // Cancel (IDCANCEL, so Escape clicks it)
#define ID_EDIT1 204
#define ID_BUTTON1 205  // "..."
#define ID_RADIOGROUP1 206
#define ID_RADIO_REWRITE 207
#define ID_RADIO_ADD 208
#define ID_LABEL1 209
#define ID_PANEL1 210
#define ID_PANEL2 211

// About box controls.
#define ID_ABOUT_BITBTN1 1  // OK (IDOK, the default button)
#define ID_ABOUT_LABEL1 301
#define ID_ABOUT_LABEL3 302
#define ID_ABOUT_LABEL2 303
