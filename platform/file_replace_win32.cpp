// Win32 side of the files written beside their name.
#include <windows.h>

#include <string>

#include "platform/file_replace.h"

namespace platform {

namespace {

// The error is read first because closing and deleting may overwrite it. The handle is closed
// before the delete, as the file was opened without sharing and could not be deleted while open.
ErrorCode FailAfter(HANDLE file, const std::string& temporary) {
    const DWORD e = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileA(temporary.c_str());
    return static_cast<ErrorCode>(e);
}

}  // namespace

ErrorCode WriteBeside(const std::string& path, std::string_view bytes, std::uint32_t,
                      std::string* temporary) {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string name;
    // An unused name: a counter mixed with the tick count and the process.
    const DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    // Each attempt moves the number on by 7919, kept to six hex digits: from a seed of 0 the
    // suffixes are .000000, then .001eef. CREATE_NEW refuses a name in use, and only that refusal
    // leads to another attempt.
    for (DWORD attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        wsprintfA(suffix, ".%06lx", static_cast<unsigned long>((seed + attempt * 7919) & 0xFFFFFF));
        name = path + suffix;
        file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) return static_cast<ErrorCode>(GetLastError());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        // WriteFile takes a 32-bit count, so large texts go in chunks of at most 256 MiB: 600 MiB
        // as 256, 256 and 88.
        const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            return FailAfter(file, name);
        }
        // Without this check a write that takes nothing would repeat forever.
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return FailAfter(file, name);
        }
        done += written;
    }
    if (!FlushFileBuffers(file)) return FailAfter(file, name);
    if (!CloseHandle(file)) return FailAfter(INVALID_HANDLE_VALUE, name);
    *temporary = std::move(name);
    return ErrorSuccess;
}

ErrorCode RenameFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever the target exists.
    if (!MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return static_cast<ErrorCode>(GetLastError());
    }
    return ErrorSuccess;
}

ErrorCode RemoveFile(const std::string& path) {
    return DeleteFileA(path.c_str()) ? ErrorSuccess : static_cast<ErrorCode>(GetLastError());
}

}  // namespace platform
