// Drives assocdump.exe through its windows, the way a user would, under
// Wine on a virtual display:
//   assocdump_gui_driver PROGRAM WORK_DIR [SHOTS_DIR]
// PROGRAM and the folders may be Unix paths (reached through drive Z:).
// With SHOTS_DIR it also saves a picture of each window there as BMP.
// Ends with 0 when every check passed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assocdump/win32/resources.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!ok) ++failures;
}

std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits up to timeoutMs for test() to hold, pumping nothing of ours.
template <typename Test>
bool WaitFor(Test test, int timeoutMs = 20000) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (test()) return true;
        Sleep(50);
    }
    return test();
}

std::string Text(HWND window) {
    char text[1024] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// Every line ends with CR LF; comment lines ";" + class alternate with entry
// lines "EXT   {PATH !.!}".
bool IsExtensionFile(const std::string& text, int* pairs) {
    *pairs = 0;
    size_t at = 0;
    int line = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return false;
        const std::string content = text.substr(at, end - at);
        if (content.find('\n') != std::string::npos || content.find('\r') != std::string::npos)
            return false;
        if (line % 2 == 0) {
            if (content.size() < 2 || content[0] != ';') return false;
        } else {
            const size_t brace = content.find('{');
            if (brace == std::string::npos || brace < 6) return false;
            if (content.size() < 6 || content.compare(content.size() - 5, 5, " !.!}") != 0)
                return false;
            ++*pairs;
        }
        at = end + 2;
        ++line;
    }
    return line % 2 == 0 && *pairs > 0;
}

void SaveShot(HWND window, const std::string& path) {
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const DWORD row = (width * 3 + 3) & ~3u;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + row * height;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), row * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

struct DialogSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindDialogProc(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<DialogSearch*>(data);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") == 0 && GetWindow(window, GW_OWNER) == search->owner &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The message box that the program shows over its main window.
HWND FindOwnedDialog(HWND owner) {
    DialogSearch search = {owner, nullptr};
    EnumWindows(FindDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: assocdump_gui_driver PROGRAM WORK_DIR [SHOTS_DIR]\n");
        return 2;
    }
    const std::string program = WindowsPath(argv[1]);
    const std::string work = WindowsPath(argv[2]);
    // "--wait-box": only check that the wait box is on screen during a scan
    // that lasts (the stub scan asked to sleep), then end with Cancel.
    const bool waitBoxOnly = argc > 3 && std::strcmp(argv[3], "--wait-box") == 0;
    const std::string shots = argc > 3 && !waitBoxOnly ? WindowsPath(argv[3]) : "";
    const std::string output = work + "\\fm.ext";

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + program + "\"";
    // A start that Wine fails with ERROR_INTERNAL_ERROR (the child died while
    // it loaded, under load) is tried again; any other failure ends the run.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, work.c_str(), &startup, &process);
        startError = started ? 0 : GetLastError();
        if (!started && startError != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) {
        std::printf("FAILED: cannot start %s (error %lu)\n", program.c_str(), startError);
        return 1;
    }
    WaitForInputIdle(process.hProcess, 60000);

    HWND main = nullptr;
    Check(WaitFor([&] { return (main = FindWindowA("TMainForm", "assocdump   ")) != nullptr; },
                  60000),
          "the main window is found by its caption \"assocdump   \"");
    if (!main) {
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    // The window exists before its controls do: wait until it is shown.
    HWND panel1 = nullptr, panel2 = nullptr, edit = nullptr, ok = nullptr, cancel = nullptr,
         about = nullptr, add = nullptr;
    Check(WaitFor(
              [&] {
                  panel1 = GetDlgItem(main, ID_PANEL1);
                  panel2 = GetDlgItem(main, ID_PANEL2);
                  edit = GetDlgItem(panel2, ID_EDIT1);
                  ok = GetDlgItem(panel1, ID_BITBTN1);
                  cancel = GetDlgItem(panel1, ID_BITBTN2);
                  about = GetDlgItem(panel1, ID_BITBTN3);
                  add = GetDlgItem(panel2, ID_RADIO_ADD);
                  return edit && ok && cancel && about && add && IsWindowVisible(main);
              },
              60000),
          "the controls are found");
    if (waitBoxOnly) {
        Check(WaitFor([&] { return IsWindowEnabled(ok) != FALSE; }, 5000), "OK is enabled");
        PostMessageA(ok, BM_CLICK, 0, 0);
        HWND wait = nullptr;
        Check(WaitFor([&] { return (wait = FindWindowA("TWaitForm", nullptr)) != nullptr; }),
              "OK shows the wait box");
        Sleep(300);
        RECT box = {};
        GetWindowRect(wait, &box);
        Check(box.left == 229 && box.top == 168 && box.right - box.left == 207 &&
                  box.bottom - box.top == 31,
              "the wait box is at 229, 168 and 207 x 31");
        // A point right of the text: the gray of the box, on the screen itself.
        HDC screen = GetDC(nullptr);
        const COLORREF seen = GetPixel(screen, 229 + 190, 168 + 25);
        ReleaseDC(nullptr, screen);
        Check(seen == RGB(128, 128, 128), "the gray wait box is on the screen while the scan runs");
        Check(WaitFor([&] { return FindWindowA("TWaitForm", nullptr) == nullptr; }),
              "the wait box goes when the scan ends");
        PostMessageA(cancel, BM_CLICK, 0, 0);
        Check(WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0,
              "Cancel ends the process");
        std::printf("%s\n", failures ? "some checks FAILED" : "all checks passed");
        return failures ? 1 : 0;
    }
    Check(Text(edit) == "fm.ext", "the edit box holds \"fm.ext\"");
    Check(SendMessageA(GetDlgItem(panel2, ID_RADIO_REWRITE), BM_GETCHECK, 0, 0) == BST_CHECKED,
          "\"Rewrite\" is selected");
    Check(WaitFor([&] { return IsWindowEnabled(ok) != FALSE; }, 5000),
          "OK is enabled once the window is active");
    RECT client;
    GetClientRect(main, &client);
    Check(client.right == 433 && client.bottom == 162, "the client area is 433 x 162");
    if (!shots.empty()) {
        Sleep(300);
        SaveShot(main, shots + "\\main.bmp");
    }

    // An empty box disables OK; one character enables it again.
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    Check(!IsWindowEnabled(ok), "an empty edit box disables OK");
    SendMessageA(edit, WM_CHAR, ' ', 0);
    Check(Text(edit).empty() && !IsWindowEnabled(ok),
          "a blank typed into the empty box is dropped");
    SendMessageA(edit, WM_CHAR, 'x', 0);
    SendMessageA(edit, WM_CHAR, ' ', 0);
    Check(Text(edit) == "x " && IsWindowEnabled(ok), "a blank after a character is taken");
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fm.ext"));

    // OK in "Rewrite" mode writes the file from the registry of the prefix;
    // BM_CLICK returns when the scan is over.
    DeleteFileA(output.c_str());
    SendMessageA(ok, BM_CLICK, 0, 0);
    const std::string first = ReadAll(output);
    int pairs = 0;
    Check(IsExtensionFile(first, &pairs), "OK writes comment and entry lines ending with CR LF");
    std::printf("   %d entries:\n%s", pairs, first.c_str());
    // Kept for comparing with the scan run on its own.
    std::ofstream(work + "\\rewrite.ext", std::ios::binary) << first;
    Check(FindWindowA("TWaitForm", nullptr) == nullptr, "the wait box is gone after the scan");

    // "Add" twice appends the same entries twice.
    SendMessageA(add, BM_CLICK, 0, 0);
    Check(SendMessageA(add, BM_GETCHECK, 0, 0) == BST_CHECKED, "\"Add\" is selected");
    SendMessageA(ok, BM_CLICK, 0, 0);
    SendMessageA(ok, BM_CLICK, 0, 0);
    Check(ReadAll(output) == first + first + first,
          "OK twice with \"Add\" appends the entries twice");

    // "Add" with a missing file: the error box, and the wait box is gone.
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("no such folder\\fm.ext"));
    PostMessageA(ok, BM_CLICK, 0, 0);
    HWND error = nullptr;
    Check(WaitFor([&] { return (error = FindOwnedDialog(main)) != nullptr; }),
          "a failed append shows the error box");
    if (error) {
        Check(Text(error) == "assocdump", "the error box has the caption \"assocdump\"");
        Check(FindWindowA("TWaitForm", nullptr) == nullptr, "the wait box is gone before it");
        if (!shots.empty()) SaveShot(error, shots + "\\error.bmp");
        PostMessageA(error, WM_COMMAND, IDOK, 0);
        Check(WaitFor([&] { return !IsWindow(error); }), "the error box closes");
    }
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fm.ext"));
    Check(IsWindowEnabled(main) && IsWindowEnabled(ok), "the main window stays usable");

    // The About box, twice: modal, created anew each time.
    for (int round = 0; round < 2; ++round) {
        PostMessageA(about, BM_CLICK, 0, 0);
        HWND box = nullptr;
        Check(WaitFor([&] {
                  return (box = FindWindowA("TAboutForm", "About")) != nullptr &&
                         IsWindowVisible(box);
              }),
              "\"About...\" opens the About box");
        if (!box) break;
        Check(!IsWindowEnabled(main), "the main window takes no input while it is open");
        if (!shots.empty() && round == 0) {
            Sleep(300);
            SaveShot(box, shots + "\\about.bmp");
        }
        PostMessageA(GetDlgItem(box, ID_ABOUT_BITBTN1), BM_CLICK, 0, 0);
        Check(WaitFor([&] { return !IsWindow(box); }), "its OK button closes and frees it");
        Check(WaitFor([&] { return IsWindowEnabled(main) != FALSE; }),
              "the main window takes input again");
    }

    // Pictures of the wait box need a scan that lasts: the stub scan sleeps
    // when asked to by the environment.
    if (!shots.empty()) {
        PostMessageA(ok, BM_CLICK, 0, 0);
        HWND wait = nullptr;
        if (WaitFor([&] { return (wait = FindWindowA("TWaitForm", nullptr)) != nullptr; }, 5000)) {
            Sleep(200);
            SaveShot(wait, shots + "\\wait.bmp");
        }
        WaitFor([&] { return FindWindowA("TWaitForm", nullptr) == nullptr; });
    }

    // Cancel ends the process.
    PostMessageA(cancel, BM_CLICK, 0, 0);
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    Check(ended && exitCode == 0, "Cancel ends the process with exit code 0");
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("%s\n", failures ? "some checks FAILED" : "all checks passed");
    return failures ? 1 : 0;
}
