#include "testing/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace lexivo::test {

struct ChildProcess {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    bool ended = false;
    int status = 0;
};

ChildProcess* StartChild(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir) {
    // A child that ends before reading its input must not end the caller.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0) return nullptr;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return nullptr;
    }
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return nullptr;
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
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void CloseChildInput(ChildProcess* child) {
    if (child->input >= 0) close(child->input);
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
    if (waitpid(child->pid, &child->status, WNOHANG) == child->pid) child->ended = true;
    return !child->ended;
}

int WaitChild(ChildProcess* child) {
    CloseChildInput(child);
    if (!child->ended) {
        while (waitpid(child->pid, &child->status, 0) < 0 && errno == EINTR) {}
    }
    close(child->output);
    int status = child->status;
    delete child;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace lexivo::test
