// The POSIX converters take their first argument whole, as the shell split
// it: blanks inside a quoted name belong to the name.
#include <string>
#include <vector>

#include "fidonet/program_runner.h"

namespace fidonet::test {
namespace {

// Writes files with blanks in their names once, then runs both programs over a table of argument
// lists and compares the full output and exit code of each run.
TEST(ProgramCommandLine, FirstArgumentIsTheWholeFileName) {
    ProgramFolder folder("fidonet_program_posix");
    folder.Write("my note.msg", StoredMessage("with blanks\r"));
    // A program that cut "my note.msg" at its blank would open this file instead and print "only
    // my", failing the first row.
    folder.Write("my", StoredMessage("only my\r"));
    folder.Write(" lead.msg", StoredMessage("leading blank\r"));
    folder.Write("my packet.pkt", EmptyPacket());
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {NOTEDUMP, {"my note.msg"}, StoredMessageOutput("with blanks")},
        {NOTEDUMP, {"my note.msg", "my"}, StoredMessageOutput("with blanks")},
        {NOTEDUMP, {"my"}, StoredMessageOutput("only my")},
        {NOTEDUMP, {" lead.msg"}, StoredMessageOutput("leading blank")},
        {NOTEDUMP, {"no such.msg", "my"}, "File no such.msg not found.\r\n"},
        {NOTEDUMP, {}, "notedump MsgName > TxtName\r\n"},
        {PARCELDUMP, {"my packet.pkt"}, EmptyPacketOutput()},
        {PARCELDUMP, {"my packet.pkt", "x"}, EmptyPacketOutput()},
        {PARCELDUMP, {"my pack"}, "File my pack not found.\r\n"},
        {PARCELDUMP, {}, "parceldump PktName > TxtName\r\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = folder.Run(c.program, c.args);
        // The label holds just the first argument, so rows differing in the second look alike in a
        // failure.
        const std::string what = c.program + (c.args.empty() ? "" : " [" + c.args[0] + "]");
        EXPECT_EQ(result.output, c.output) << what;
        // Zero is expected even for a file not found or no arguments; a child that never started
        // leaves -1.
        EXPECT_EQ(result.exitCode, 0) << what;
    }
}

}  // namespace
}  // namespace fidonet::test
