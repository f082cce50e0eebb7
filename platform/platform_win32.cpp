// Win32 side of the platform layer.
#include <windows.h>
// winuser.h maps this name to CharUpperA; the layer has its own.
#undef AnsiUpper

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"

namespace platform {

namespace {

ErrorCode LastError() { return static_cast<ErrorCode>(GetLastError()); }

}  // namespace

// ---------------------------------------------------------------------------
// Paths

char PathSeparator() { return '\\'; }

std::string ProgramPath() {
    // A path that does not fit comes back cut to the buffer: it grows until
    // the path fits.
    std::vector<char> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::string();
        if (n < buf.size()) {
            std::string path(buf.data(), n);
            return IsAbsolutePath(path) ? path : std::string();
        }
        if (buf.size() >= 65536) return std::string();
        buf.resize(buf.size() * 2);
    }
}

bool IsAbsolutePath(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && path[1] == ':' && separator(path[2])) {
        const char drive = path[0];
        return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    }
    return path.size() >= 3 && separator(path[0]) && separator(path[1]);
}

// ---------------------------------------------------------------------------
// Folder search

struct FolderSearch {
    HANDLE handle;
    std::uint32_t mask;
};

FolderSearch* FindFirst(const std::string& pattern, std::uint32_t attributeMask,
                        std::string* name) {
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto* search = new FolderSearch{h, attributeMask};
    do {
        if (SearchAdmits(data.dwFileAttributes, attributeMask)) {
            *name = data.cFileName;
            return search;
        }
    } while (FindNextFileA(h, &data));
    FindClose(search);
    return nullptr;
}

bool FindNext(FolderSearch* search, std::string* name) {
    if (!search) return false;
    WIN32_FIND_DATAA data;
    while (FindNextFileA(search->handle, &data)) {
        if (SearchAdmits(data.dwFileAttributes, search->mask)) {
            *name = data.cFileName;
            return true;
        }
    }
    return false;
}

void FindClose(FolderSearch* search) {
    if (!search) return;
    ::FindClose(search->handle);
    delete search;
}

// ---------------------------------------------------------------------------
// Files

struct File {
    HANDLE handle;
};

ErrorCode OpenForReading(const std::string& path, File** file) {
    *file = nullptr;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    *file = new File{h};
    return ErrorSuccess;
}

ErrorCode CreateForWriting(const std::string& path, File** file) {
    *file = nullptr;
    // A new file is created as new; only a file that is there already is
    // opened and emptied. Wine opens every CREATE_ALWAYS file and then
    // truncates it, even one it has just created, and on ext4 a file
    // truncated to nothing has all its text flushed to the disk when it is
    // closed (the file system's guard for files rewritten in place), which
    // costs milliseconds per close. The outcome, and any error, is that of
    // CREATE_ALWAYS as before.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) return LastError();
    *file = new File{h};
    return ErrorSuccess;
}

ErrorCode ReadFile(File* file, void* buffer, std::uint32_t count, std::uint32_t* read) {
    *read = 0;
    if (!file) return ErrorInvalidHandle;
    DWORD got = 0;
    if (!::ReadFile(file->handle, buffer, count, &got, nullptr)) {
        *read = got;
        return LastError();
    }
    *read = got;
    return ErrorSuccess;
}

ErrorCode WriteFile(File* file, const void* buffer, std::uint32_t count, std::uint32_t* written) {
    *written = 0;
    if (!file) return ErrorInvalidHandle;
    DWORD put = 0;
    if (!::WriteFile(file->handle, buffer, count, &put, nullptr)) {
        *written = put;
        return LastError();
    }
    *written = put;
    return ErrorSuccess;
}

ErrorCode SeekFile(File* file, std::int64_t distance, SeekOrigin origin, std::int64_t* position) {
    if (!file) return ErrorInvalidHandle;
    DWORD method;
    switch (origin) {
    case SeekOrigin::Begin:
        method = FILE_BEGIN;
        break;
    case SeekOrigin::Current:
        method = FILE_CURRENT;
        break;
    case SeekOrigin::End:
        method = FILE_END;
        break;
    default:
        return ErrorInvalidParameter;
    }
    LARGE_INTEGER move, result;
    move.QuadPart = distance;
    if (!SetFilePointerEx(file->handle, move, &result, method)) return LastError();
    if (position) *position = result.QuadPart;
    return ErrorSuccess;
}

ErrorCode FileSize(File* file, std::uint64_t* size) {
    *size = 0;
    if (!file) return ErrorInvalidHandle;
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file->handle, &value)) return LastError();
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return ErrorSuccess;
}

void CloseFile(File* file) {
    if (!file) return;
    CloseHandle(file->handle);
    delete file;
}

std::string ErrorText(ErrorCode code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    if (words.empty()) words = "system error " + std::to_string(code);
    return words;
}

bool IsSameFile(File* file, const std::string& path) {
    if (!file) return false;
    HANDLE other =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(file->handle, &a) &&
                GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

// ---------------------------------------------------------------------------
// Console and command line

std::FILE* StandardOutput() {
    // Standard output carries bytes exactly as the program writes them: the
    // programs put CR LF at line ends themselves, so the C runtime's text
    // mode, which would add a CR before every LF, is switched off once.
    static std::FILE* const out = (_setmode(_fileno(stdout), _O_BINARY), stdout);
    return out;
}

void WriteStandardOutputDirectly(std::string_view bytes) {
    // The descriptor is in binary mode (StandardOutput), so the bytes pass
    // unchanged.
    const int descriptor = _fileno(StandardOutput());
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
        const int n = _write(descriptor, p, chunk);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string CommandTail(int, char**) {
    // The raw command line, less the program name (quoted or not).
    const char* p = GetCommandLineA();
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    return std::string(p);
}

// ---------------------------------------------------------------------------
// Text

// Through kernel32's LCMapStringA, in the system locale, whose code page is
// the ANSI one: the same letters as user32's CharUpperBuffA, without loading
// user32 (under Wine that alone costs a program tens of milliseconds to
// start, as it sets up the display and the fonts).
char AnsiUpper(char c) {
    char out[2] = {c, 0};
    if (LCMapStringA(LOCALE_SYSTEM_DEFAULT, LCMAP_UPPERCASE, &c, 1, out, 2) != 1) return c;
    return out[0];
}

}  // namespace platform
