/*
 * Runs a child through CreateProcessA with its standard input and output on anonymous pipes. The
 * caller keeps one end of each pipe and the process handle in a ChildProcess, which WaitChild
 * closes and frees, so it must be the last call. WaitChild does not read: output should be drained
 * with ReadChildOutput first, since a child blocked on a full pipe would not end.
 */
#include "testing/process.h"

#include <windows.h>

namespace lexivo::test {

struct ChildProcess {
    HANDLE process = nullptr;
    HANDLE input = nullptr;
    HANDLE output = nullptr;
};

namespace {

// Each argument in double quotes, so that blanks stay inside it.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
    // The program comes first, as argument zero: a.exe with the argument x y gives "a.exe" "x y".
    std::string line = "\"" + program + "\"";
    for (const std::string& a : args) line += " \"" + a + "\"";
    return line;
}

}  // namespace

ChildProcess* StartChild(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir, std::string* failure) {
    auto fail = [failure](const char* what, DWORD error) -> ChildProcess* {
        if (failure) *failure = std::string(what) + ": system error " + std::to_string(error);
        return nullptr;
    };
    // TRUE makes the pipe handles inheritable, without which the child could not use its ends.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return fail("no pipe", GetLastError());
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        DWORD error = GetLastError();
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return fail("no pipe", error);
    }
    // The caller's ends stay out of the child.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    // Standard error is not captured; the child shares the caller's.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // CreateProcessA wants a writable command line, so it is given a local string's own buffer.
    std::string line = CommandLine(program, args);
    // Under Wine a child that dies while it starts (its loader found no room
    // for its image, under load) fails the call with ERROR_INTERNAL_ERROR;
    // starting it again works. No other failure is tried twice.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The pause comes before a repeat only: five attempts wait 800 ms in all at most.
        if (attempt > 0) Sleep(200);
        started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 workdir.empty() ? nullptr : workdir.c_str(), &startup, &info);
        // Read at once, before the CloseHandle calls below can change it.
        error = GetLastError();
        if (started || error != ERROR_INTERNAL_ERROR) break;
    }
    // The child has its own copies by now. If the caller kept outWrite open, reading the output
    // would never come to an end.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!started) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        return fail("cannot run it", error);
    }
    // Only the process handle is needed later, for waiting and the exit code.
    CloseHandle(info.hThread);
    auto* child = new ChildProcess;
    child->process = info.hProcess;
    child->input = inWrite;
    child->output = outRead;
    return child;
}

bool WriteChildInput(ChildProcess* child, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(child->input, text.data(), static_cast<DWORD>(text.size()), &written,
                         nullptr) ||
            written == 0) {
            return false;
        }
        // WriteFile may report fewer bytes than asked; the loop sends what is left.
        text.remove_prefix(written);
    }
    return true;
}

void CloseChildInput(ChildProcess* child) {
    if (child->input != nullptr) CloseHandle(child->input);
    // The null lets WaitChild call this again after the caller has done so.
    child->input = nullptr;
}

bool ReadChildOutput(ChildProcess* child, std::string* piece) {
    char buf[4096];
    DWORD n = 0;
    // Once the child's end is closed and the pipe is empty, ReadFile fails, and that counts as the
    // end of the output.
    if (!::ReadFile(child->output, buf, sizeof buf, &n, nullptr) || n == 0) return false;
    piece->assign(buf, n);
    return true;
}

bool ChildRunning(ChildProcess* child) {
    // A timeout of 0 makes this a poll. It uses nothing up, so WaitChild can still fetch the exit
    // code.
    return WaitForSingleObject(child->process, 0) == WAIT_TIMEOUT;
}

int WaitChild(ChildProcess* child) {
    CloseChildInput(child);
    // The wait must come before GetExitCodeProcess, which gives STILL_ACTIVE (259) for a process
    // that has not ended.
    WaitForSingleObject(child->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child->process, &code);
    CloseHandle(child->process);
    CloseHandle(child->output);
    delete child;
    // Codes with the top bit set turn negative: 0xC0000005, an access violation, becomes
    // -1073741819.
    return static_cast<int>(code);
}

}  // namespace lexivo::test
