// Runs the built notedump and parceldump (bin/, beside tests/) as child
// processes in a scratch folder, for tests of their command lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/paths.h"
#include "testing/process.h"

namespace fidonet::test {

using ProgramResult = lexivo::test::ProgramRun;

// A scratch folder of the test's own, named after label, removed at the end.
class ProgramFolder {
  public:
    explicit ProgramFolder(const std::string& label) : scratch_(label) {}

    void Write(const std::string& name, const std::string& bytes) const {
        lexivo::test::WriteBytes(scratch_ / name, bytes);
    }

    // Runs the built program (its file name, as the build names it) with these
    // arguments after its name; this folder is its current folder.
    ProgramResult Run(const std::string& program, const std::vector<std::string>& args) const {
        return lexivo::test::RunProgram(lexivo::test::BuiltProgram(program), args,
                                        scratch_.Root().string());
    }

  private:
    lexivo::test::ScratchFolder scratch_;
};

// The bytes of a stored message from Joe to All with this text (NUL added),
// and notedump's output for it.
inline std::string StoredMessage(const std::string& text) {
    std::string b(190, '\0');
    b.replace(0, 9, "Joe Sysop");
    b.replace(36, 3, "All");
    b.replace(72, 5, "Hello");
    b.replace(144, 19, "05 Jan 96  09:03:07");
    return b + text + '\0';
}

inline std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

inline std::string StoredMessageOutput(const std::string& line) {
    const std::string sep(78, '-');
    return Lines({"Date:     05 Jan 96  09:03:07", "From:     Joe Sysop, 0/0", "To:       All, 0/0",
                  "Subj:     Hello", "", sep, line, sep});
}

// A packet with no message, and parceldump's output for it.
inline std::string EmptyPacket() { return std::string(60, '\0'); }

inline std::string EmptyPacketOutput() {
    return Lines({"Date:     0. 0.63636  0: 0: 0", "From:     0:0/0.0", "To:       0:0/0.0",
                  "Password: ", std::string(78, '-')});
}

}  // namespace fidonet::test
