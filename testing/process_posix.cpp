/*
 * Runs a child through fork and execv, with one pipe for its input, one for its output and a third
 * that tells the caller whether the start succeeded. StartChild gives the caller a ChildProcess
 * that WaitChild later frees, so no call may follow that one. ChildRunning may collect the exit
 * status before WaitChild does; since the system hands it out once, ended and status keep it.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lexivo::test {

struct ChildProcess {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    bool ended = false;
    // The raw status from waitpid, which has meaning once the child has been collected; WaitChild
    // decodes it.
    int status = 0;
};

namespace {

void ClosePair(int fds[2]) {
    close(fds[0]);
    close(fds[1]);
}

}  // namespace

ChildProcess* StartChild(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir, std::string* failure) {
    auto fail = [failure](const std::string& what, int error) -> ChildProcess* {
        if (failure) *failure = what + ": " + std::strerror(error);
        return nullptr;
    };
    // A child that ends before reading its input must not end the caller.
    signal(SIGPIPE, SIG_IGN);
    // in and out carry the child's standard input and output; a child that
    // cannot enter workdir or run program sends the step and errno through
    // report, which closes by itself when the program starts.
    int in[2], out[2], report[2];
    if (pipe(in) != 0) return fail("no pipe", errno);
    if (pipe(out) != 0) {
        // errno is saved first, because closing the other pipe may change it.
        int error = errno;
        ClosePair(in);
        return fail("no pipe", error);
    }
    if (pipe(report) != 0 || fcntl(report[1], F_SETFD, FD_CLOEXEC) != 0) {
        int error = errno;
        ClosePair(in);
        ClosePair(out);
        return fail("no pipe", error);
    }
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, which must stay unchanged until execv. Building
    // the list before fork spares the child from allocating memory.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The copies on 0 and 1 stay open. If the child kept its own in[1], it would never see the
        // end of its input.
        ClosePair(in);
        ClosePair(out);
        close(report[0]);
        int step[2] = {0, 0};
        if (workdir.empty() || chdir(workdir.c_str()) == 0) {
            // Marks that the folder was entered, so the caller can tell a failed chdir (0) from a
            // failed execv (1). execv returns only on failure.
            step[0] = 1;
            execv(program.c_str(), argv.data());
        }
        step[1] = errno;
        ssize_t ignored = write(report[1], step, sizeof step);
        (void)ignored;
        // _exit skips the exit handlers and buffered output that the child inherited from the
        // caller.
        _exit(127);
    }
    int forkError = errno;
    // While the caller held out[1] or report[1], reading the other end would never reach its end.
    close(in[0]);
    close(out[1]);
    close(report[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(report[0]);
        return fail("cannot fork", forkError);
    }
    int step[2];
    ssize_t got;
    // Blocks until execv closes the pipe, which reads as zero bytes, or until a failed child sends
    // its two numbers.
    while ((got = read(report[0], step, sizeof step)) < 0 && errno == EINTR) {}
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof step)) {
        close(in[1]);
        close(out[0]);
        // A child that failed to start is collected here, so that no zombie remains.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return fail(step[0] == 0 ? "cannot enter " + workdir : "cannot run it", step[1]);
    }
    auto* child = new ChildProcess;
    child->pid = pid;
    child->input = in[1];
    child->output = out[0];
    return child;
}

bool WriteChildInput(ChildProcess* child, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(child->input, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A pipe may take just part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void CloseChildInput(ChildProcess* child) {
    if (child->input >= 0) close(child->input);
    // The -1 makes a second call do nothing, which WaitChild relies on.
    child->input = -1;
}

bool ReadChildOutput(ChildProcess* child, std::string* piece) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(child->output, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        piece->assign(buf, static_cast<std::size_t>(n));
        return true;
    }
}

bool ChildRunning(ChildProcess* child) {
    if (child->ended) return false;
    // With WNOHANG, waitpid returns 0 at once while the child still runs.
    if (waitpid(child->pid, &child->status, WNOHANG) == child->pid) child->ended = true;
    return !child->ended;
}

int WaitChild(ChildProcess* child) {
    // A child still reading its input gets its end here; otherwise the wait below could last
    // forever.
    CloseChildInput(child);
    if (!child->ended) {
        while (waitpid(child->pid, &child->status, 0) < 0 && errno == EINTR) {}
    }
    close(child->output);
    int status = child->status;
    delete child;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal is given as a shell gives it: signal 9 becomes 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace lexivo::test
