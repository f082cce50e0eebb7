/*
 * Runs a child from start to exit, gathering its output. The input is closed first so that a child
 * reading it meets its end, and the output is drained before the wait because a full pipe would
 * block the child.
 */
#include "testing/process.h"

#include <gtest/gtest.h>

namespace lexivo::test {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workdir) {
    ProgramRun run;
    std::string failure;
    ChildProcess* child = StartChild(program, args, workdir, &failure);
    if (child == nullptr) {
        ADD_FAILURE() << "cannot start " << program << ": " << failure;
        return run;
    }
    CloseChildInput(child);
    std::string piece;
    while (ReadChildOutput(child, &piece)) run.output += piece;
    // WaitChild also frees the child, so it comes last.
    run.exitCode = WaitChild(child);
    return run;
}

}  // namespace lexivo::test
