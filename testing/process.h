// Starting a built program as a child process with its standard input and
// output on pipes, for tests that run it and check what it writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lexivo::test {

struct ChildProcess;

// Starts program (a path) with args after the program name, in folder
// workdir (the current folder when empty). Null when it cannot be started,
// and then, when failure is given, *failure says why.
ChildProcess* StartChild(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir, std::string* failure = nullptr);
// Writes to the child's standard input; false when it cannot take it.
bool WriteChildInput(ChildProcess* child, std::string_view text);
void CloseChildInput(ChildProcess* child);
// Waits for the next piece of the child's standard output; false at its end.
bool ReadChildOutput(ChildProcess* child, std::string* piece);
// True while the child has not ended.
bool ChildRunning(ChildProcess* child);
// Waits for the child to end, frees it and returns its exit code.
int WaitChild(ChildProcess* child);

struct ProgramRun {
    std::string output;  // all it wrote to standard output
    int exitCode = -1;
};

// Runs program to its end as StartChild starts it, its standard input
// closed. A program that cannot be started fails the running test, with the
// reason, and gives no output and exit code -1.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workdir);

}  // namespace lexivo::test
