// The Windows converters take the first word of their raw command tail:
// blanks and control characters end it, and quotes are part of it. The test
// starts them with every argument in double quotes.
#include <string>
#include <vector>

#include "fidonet/tests/program_runner.h"

namespace fidonet::test {
namespace {

TEST(ProgramCommandLine, FirstWordOfTheRawCommandTail) {
    ProgramFolder folder("fidonet_program_win32");
    folder.Write("my note.msg", StoredMessage("with blanks\r"));
    folder.Write("my packet.pkt", EmptyPacket());
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {NOTEDUMP, {"my note.msg"}, "File \"my not found.\r\n"},
        {NOTEDUMP, {"my\tnote.msg"}, "File \"my not found.\r\n"},
        {NOTEDUMP, {}, "notedump MsgName > TxtName\r\n"},
        {PARCELDUMP, {"my packet.pkt", "x"}, "File \"my not found.\r\n"},
        {PARCELDUMP, {}, "parceldump PktName > TxtName\r\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = folder.Run(c.program, c.args);
        const std::string what = c.program + (c.args.empty() ? "" : " [" + c.args[0] + "]");
        EXPECT_EQ(result.output, c.output) << what;
        EXPECT_EQ(result.exitCode, 0) << what;
    }
}

}  // namespace
}  // namespace fidonet::test
