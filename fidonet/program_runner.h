// Runs the built notedump and parceldump (bin/, beside tests/) as child
// processes in a scratch folder, for tests of their command lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "testing/process.h"

namespace fidonet::test {

struct ProgramResult {
    std::string output;
    int exitCode = -1;
};

// A folder of the test's own in the working folder, removed at the end.
class ProgramFolder {
  public:
    explicit ProgramFolder(const std::string& name) : root_(std::filesystem::absolute(name)) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~ProgramFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(root_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Runs the built program (its file name, as the build names it) with these
    // arguments after its name; this folder is its current folder.
    ProgramResult Run(const std::string& program, const std::vector<std::string>& args) const {
        ProgramResult result;
        lexivo::test::ChildProcess* child =
            lexivo::test::StartChild(Built(program), args, root_.string());
        EXPECT_NE(child, nullptr) << Built(program);
        if (child == nullptr) return result;
        lexivo::test::CloseChildInput(child);
        std::string piece;
        while (lexivo::test::ReadChildOutput(child, &piece)) result.output += piece;
        result.exitCode = lexivo::test::WaitChild(child);
        return result;
    }

  private:
    // bin/NAME beside the folder of the running test program.
    static std::string Built(const std::string& program) {
        std::string path = platform::ProgramPath();
        std::size_t end = path.size();
        while (end > 0 && !platform::IsPathSeparator(path[end - 1])) --end;
        const char sep = platform::PathSeparator();
        return path.substr(0, end) + ".." + sep + "bin" + sep + program;
    }

    std::filesystem::path root_;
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
