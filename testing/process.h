// Starting a built program as a child process with its standard input and
// output on pipes, for tests that run it and check what it writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lexivo::test {

struct ChildProcess;

// Starts program with args (after the program name) in folder workdir (the
// current folder when empty). Null when it cannot be started.
ChildProcess* StartChild(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir);
// Writes to the child's standard input; false when it cannot take it.
bool WriteChildInput(ChildProcess* child, std::string_view text);
void CloseChildInput(ChildProcess* child);
// Waits for the next piece of the child's standard output; false at its end.
bool ReadChildOutput(ChildProcess* child, std::string* piece);
// True while the child has not ended.
bool ChildRunning(ChildProcess* child);
// Waits for the child to end, frees it and returns its exit code.
int WaitChild(ChildProcess* child);

}  // namespace lexivo::test
