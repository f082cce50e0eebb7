// The POSIX converters take their first argument whole, as the shell split
// it: blanks inside a quoted name belong to the name.
#include <string>
#include <vector>

#include "fidonet/common/line_writer.h"
#include "fidonet/tests/program_runner.h"

namespace fidonet::test {
namespace {

TEST(ProgramCommandLine, FirstArgumentIsTheWholeFileName) {
    ProgramFolder folder("fidonet_program_posix");
    folder.Write("my note.msg", StoredMessage("with blanks\r"));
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
        const std::string what = c.program + (c.args.empty() ? "" : " [" + c.args[0] + "]");
        EXPECT_EQ(result.output, c.output) << what;
        EXPECT_EQ(result.exitCode, 0) << what;
    }
}

// Output larger than the programs' output block goes to standard output in
// writes of whole blocks past the stream's buffer, and a last piece shorter
// than LargeOutput through it: all of it arrives, in order. (The Windows
// side's runner quotes every argument, which those programs take as part of
// the name.)
TEST(ProgramOutput, BlocksAndTheShortLastPieceArriveInOrder) {
    ProgramFolder folder("fidonet_program_output");
    const std::string sep(78, '-');
    std::vector<std::string> expected = {"Date:     05 Jan 96  09:03:07",
                                         "From:     Joe Sysop, 0/0",
                                         "To:       All, 0/0",
                                         "Subj:     Hello",
                                         "",
                                         sep};
    std::string text;
    // Lines until the output is three blocks and more, ending a little past
    // a block's end.
    const std::size_t block = LineWriter::DefaultCapacity;
    std::size_t size = Lines(expected).size() + sep.size() + 2;
    for (int i = 0; size < 3 * block || size % block == 0 || size % block >= 1000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of a long message text";
        text += line + "\r";
        expected.push_back(line);
        size += line.size() + 2;
    }
    expected.push_back(sep);
    folder.Write("long.msg", StoredMessage(text));
    const ProgramResult result = folder.Run(NOTEDUMP, {"long.msg"});
    ASSERT_EQ(result.output.size(), size);
    EXPECT_TRUE(result.output == Lines(expected));
    EXPECT_EQ(result.exitCode, 0);
}

// A packet of many blocks is printed on several threads where the machine
// has them: every message arrives whole, once and in order.
TEST(ProgramOutput, ParceldumpPrintsALargePacketInOrder) {
    ProgramFolder folder("fidonet_program_large_packet");
    const std::string sep(78, '-');
    std::string packet = EmptyPacket().substr(0, 58);
    std::string expected = EmptyPacketOutput();
    for (int m = 0; packet.size() < (6u << 20); ++m) {
        const std::string subject = "Message " + std::to_string(m);
        std::string text = "AREA:BIG\r";
        std::vector<std::string> lines = {"AREA:BIG", "Date: D",          "From: F",
                                          "To:   T",  "Subj: " + subject, sep};
        for (int l = 0; l < m % 40; ++l) {
            lines.push_back("line " + std::to_string(l) + " of message " + std::to_string(m));
            text += lines.back() + "\r\n";
        }
        lines.push_back(sep);
        packet += std::string(14, '\0') + "D" + '\0' + "T" + '\0' + "F" + '\0' + subject + '\0' +
                  text + '\0';
        expected += Lines(lines);
    }
    folder.Write("large.pkt", packet + std::string(2, '\0'));
    const ProgramResult result = folder.Run(PARCELDUMP, {"large.pkt"});
    ASSERT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(result.output == expected);
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace fidonet::test
