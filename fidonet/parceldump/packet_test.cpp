/*
 * Builds packet images byte by byte, prints them and compares the text with the lines expected.
 * Header and Packed make the bytes, and Lines and Block make the expected text. The first groups
 * of tests spell out what PrintPacket, RunParceldump and the field readers give. The batch tests
 * then use the output of Print, or of PrintPacket over a source that fails once, as the reference
 * for PrintPacketInBatches, so they prove sameness and lean on the earlier tests for correctness.
 * Where a test makes its own LineWriter, an inner scope ends it before the collected output is
 * compared.
 */
#include "fidonet/parceldump/packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fidonet/common/byte_source.h"
#include "fidonet/common/command_line.h"
#include "fidonet/common/far_source.h"
#include "fidonet/common/printer_testing.h"
#include "fidonet/parceldump/packet_pipeline.h"
#include "testing/files.h"
#include "testing/paths.h"

namespace fidonet {
namespace {

using std::string;

// The width is spelled out here and not taken from the program's SeparatorLine, so a change of
// that constant shows up as a failing test.
const string Sep(78, '-');

// The last line gets its CR LF too, so results can be joined with + in any number.
string Lines(std::initializer_list<string> lines) {
    string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// Stores the low byte first, as the packet does: 5020 is 0x139C and becomes 9C 13. It overwrites
// in place, so b must already reach past offset + 1.
void PutWord(string& b, std::size_t offset, std::uint16_t v) {
    b[offset] = static_cast<char>(v & 0xFF);
    b[offset + 1] = static_cast<char>(v >> 8);
}

// The byte image of a packet header.
struct Header {
    // DefaultHeaderLines is written out for exactly these defaults; changing one here means
    // changing the expected lines there.
    std::uint16_t origZone = 2, origNet = 5020, origNode = 52, origPoint = 0;
    std::uint16_t destZone = 2, destNet = 5020, destNode = 1, destPoint = 3;
    std::uint16_t year = 2024, month = 4, day = 17, hour = 13, minute = 45, second = 9;
    string password = "SECRET";

    // Starts from 58 zero bytes and writes over them, so what is not set (offsets 38 to 49) stays
    // zero and the length stays PacketHeader::Size.
    string Bytes() const {
        string b(58, '\0');
        PutWord(b, 0, origNode);
        PutWord(b, 2, destNode);
        PutWord(b, 4, year);
        PutWord(b, 6, month);
        PutWord(b, 8, day);
        PutWord(b, 10, hour);
        PutWord(b, 12, minute);
        PutWord(b, 14, second);
        PutWord(b, 16, 9600);
        PutWord(b, 18, 2);
        PutWord(b, 20, origNet);
        PutWord(b, 22, destNet);
        b[24] = 'x';
        b[25] = 'y';
        // Replaces as many bytes as it inserts, which keeps every later offset in place. A shorter
        // password is followed by the zeros already there; one of 8 characters has no NUL after
        // it, and a longer one is cut to 8.
        b.replace(26, std::min<std::size_t>(8, password.size()), password.substr(0, 8));
        PutWord(b, 34, origZone);
        PutWord(b, 36, destZone);
        PutWord(b, 50, origPoint);
        PutWord(b, 52, destPoint);
        b.replace(54, 4, "PROD");
        return b;
    }
};

// The month is printed as stored and the year less 1900, so 2024 gives 124. Day, hour, minute and
// second are padded with a blank to two places, which is why second 9 appears as ": 9".
const string DefaultHeaderLines = Lines({"Date:     4.17.124 13:45: 9", "From:     2:5020/52.0",
                                         "To:       2:5020/1.3", "Password: SECRET"});

// One packed message; text is stored as given (add its NUL yourself).
string Packed(const string& date, const string& to, const string& from, const string& subject,
              const string& text) {
    // The strings follow the 14 fixed bytes in stored order: date, to, from, subject. The printed
    // block shows From before To, so the tests would notice if a reader swapped the two.
    string b(14, '\0');
    PutWord(b, 0, 2);
    PutWord(b, 2, 52);
    PutWord(b, 4, 1);
    PutWord(b, 6, 5020);
    PutWord(b, 8, 5020);
    PutWord(b, 10, 0x0101);
    PutWord(b, 12, 0);
    return b + date + '\0' + to + '\0' + from + '\0' + subject + '\0' + text;
}

// The date has 19 characters, 20 bytes with its NUL; PacketEndingInsideAMessage counts on that and
// on the name Tom.
string Packed(const string& text) {
    return Packed("17 May 24  13:45:09", "Tom", "Joe Sysop", "Hello", text);
}

// Built by count, because a literal of NUL characters converted to a string would end at the first
// one and come out empty.
const string ZeroWord(2, '\0');
const string Nul(1, '\0');

// The block of a message made by Packed(text) with this heading and lines.
string Block(const string& heading, std::initializer_list<string> text) {
    // Expects the heading, the four fields and a separator, then the text lines and a closing
    // separator. With no text lines the two separators stand directly one after the other.
    string s = Lines(
        {heading, "Date: 17 May 24  13:45:09", "From: Joe Sysop", "To:   Tom", "Subj: Hello", Sep});
    for (const auto& l : text) s += l + "\r\n";
    return s + Sep + "\r\n";
}

// The program's output for a packet image given in memory.
string Print(const string& bytes, std::uint32_t blockLimit = 0, std::size_t room = 65536) {
    return test::PrintImage(
        bytes.data(), bytes.size(),
        [](BufferedInput& input, LineWriter& out) { PrintPacket(input, out); }, blockLimit, room);
}

// The program given a raw command tail, which it splits as the Windows build
// does.
string RunProgram(const string& tail) { return test::RunWithCommandTail(tail, RunParceldump); }

// A file in the test's working folder (a name without blanks, which the
// command tail keeps whole), removed afterwards.
using lexivo::test::TempFile;

TEST(Parceldump, NoArgumentPrintsTheUsageLine) {
    // An empty tail names no file, so the usage line is all that is printed.
    EXPECT_EQ(RunProgram(""), "parceldump PktName > TxtName\r\n");
}

TEST(Parceldump, MissingFileIsReportedAsTyped) {
    // The name is reported in the letter case given, and the second word of the tail has no
    // effect.
    EXPECT_EQ(RunProgram("Missing.PKT x"), "File Missing.PKT not found.\r\n");
}

TEST(Parceldump, WholeProgramOutput) {
    // Shows both kinds of heading. An AREA line becomes the heading and is not printed again in
    // the text; any other first line gives the heading Netmail and stays the first line of the
    // text, with a leading 0x01 shown as ^A.
    const string bytes = Header().Bytes() + Packed("AREA:FIDO.TEST\r\nHello all\r\n" + Nul) +
                         Packed("\x01INTL 2:5020/1 2:5020/52\r\nHi Tom\r\n" + Nul) + ZeroWord;
    TempFile file("parceldump_whole.pkt", bytes);
    EXPECT_EQ(RunProgram(file.Path() + " ignored.pkt"),
              DefaultHeaderLines + Sep + "\r\n" + Block("AREA:FIDO.TEST", {"Hello all"}) +
                  Block("Netmail", {"^AINTL 2:5020/1 2:5020/52", "Hi Tom"}));
}

TEST(Parceldump, PrintPacketCallsItsHookAtTheStartOfEveryMessage) {
    const string first = Packed("AREA:FIDO.TEST\r\nHello all\r\n" + Nul);
    // The literal is split after \x01 because C is a hexadecimal digit: written together, the
    // escape would take it in as part of the number.
    const string second = Packed(
        "\x01"
        "CHRS: CP866 2\r\nHi\r\n" +
        Nul);
    const string bytes = Header().Bytes() + first + second + ZeroWord;
    MemorySource source(bytes.data(), bytes.size());
    BufferedInput input(&source);
    string out;
    std::vector<std::uint32_t> starts;
    {
        LineWriter writer([&](std::string_view b) { out.append(b); });
        PrintPacket(input, writer, [&](BufferedInput& at) {
            starts.push_back(at.Position());
            // The text printed so far reaches the writer's sink when asked.
            writer.Flush();
            // The last 80 characters are 78 dashes and CR LF. At the first call they are the
            // separator after the header, later the one that closes the block before, so the hook
            // runs with nothing of the next message printed yet.
            EXPECT_EQ(out.substr(out.size() - Sep.size() - 2), Sep + "\r\n");
        });
    }
    EXPECT_EQ(out, Print(bytes));
    const std::uint32_t header = 58;
    // There are three positions for two messages: the hook also runs at the closing zero word,
    // because the loop learns that the packet is over only when the read of a further message
    // fails.
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{
                          header, header + static_cast<std::uint32_t>(first.size()),
                          header + static_cast<std::uint32_t>(first.size() + second.size())}));
}

// What the viewer declines as another program's *.PKT; parceldump prints
// every file as it is.
TEST(Parceldump, ForeignFilesAreRecognisedByTheirStart) {
    // Followed by 600 zeros this also has packet type 0 and would be foreign on that ground too.
    // The case of the eight bytes alone is the one that rests on the signature, since a file
    // shorter than the header has no type to judge.
    const string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    auto ofType = [](std::uint16_t type) {
        string b = Header().Bytes();
        PutWord(b, 18, type);
        return b;
    };
    // Type 0x0200 is 2 with its bytes exchanged and would pass if the word were read high byte
    // first. The text of x characters reads as type 0x7878. The 57 zero bytes are one short of a
    // header, so their zero type is not looked at.
    const struct {
        const char* what;
        string head;
        bool foreign;
    } cases[] = {
        {"a packet of type 2", Header().Bytes() + ZeroWord, false},
        {"type 0", ofType(0), true},
        {"type 3", ofType(3), true},
        {"type 0x0200", ofType(0x0200), true},
        {"a compound file", compound + string(600, '\0'), true},
        {"a compound file shorter than the header", compound, true},
        {"text", string(200, 'x'), true},
        {"a short file", string(57, '\0'), false},
        {"an empty file", "", false},
    };
    for (const auto& c : cases) {
        const auto* head = reinterpret_cast<const unsigned char*>(c.head.data());
        // IsForeignPacket takes at most a header's worth of bytes, so longer images are capped
        // here as a caller must do.
        const std::size_t count = std::min<std::size_t>(c.head.size(), PacketHeader::Size);
        EXPECT_EQ(IsForeignPacket(head, count), c.foreign) << c.what;
    }
}

TEST(Parceldump, PacketWithNoMessage) {
    // The zero word is 2 bytes where a message needs 14, so the read fails and no block follows
    // the separator.
    EXPECT_EQ(Print(Header().Bytes() + ZeroWord), DefaultHeaderLines + Sep + "\r\n");
}

TEST(Parceldump, ShortFilesPrintOnlyTheSeparator) {
    const string header = Header().Bytes();
    // 57 is the longest file that still lacks a whole header; one more byte would bring the four
    // header lines.
    for (std::size_t size : {0, 1, 57}) {
        TempFile file("parceldump_short.pkt", header.substr(0, size));
        EXPECT_EQ(RunProgram(file.Path()), Sep + "\r\n") << size;
    }
}

TEST(Parceldump, DateLine) {
    // The values are not checked against a calendar. The year is 1900 less in 16 unsigned bits, so
    // 1899 wraps to 65535 and year 0 gives 65536 - 1900 = 63636. Month 0 stays 0 without padding,
    // and numbers wider than two places are printed in full.
    const struct {
        std::uint16_t year, month, day, hour, minute, second;
        const char* line;
    } cases[] = {
        {1996, 0, 5, 9, 3, 7, "Date:     0. 5.96  9: 3: 7"},
        {2000, 11, 31, 23, 59, 59, "Date:     11.31.100 23:59:59"},
        {1900, 1, 10, 0, 0, 0, "Date:     1.10.0  0: 0: 0"},
        {1899, 65535, 100, 65535, 10, 0, "Date:     65535.100.65535 65535:10: 0"},
        {0, 0, 0, 0, 0, 0, "Date:     0. 0.63636  0: 0: 0"},
    };
    for (const auto& c : cases) {
        Header h;
        h.year = c.year;
        h.month = c.month;
        h.day = c.day;
        h.hour = c.hour;
        h.minute = c.minute;
        h.second = c.second;
        const string out = Print(h.Bytes());
        // Compares the first line only; the other header lines are the defaults and are checked
        // elsewhere.
        EXPECT_EQ(out.substr(0, out.find("\r\n")), c.line);
    }
}

TEST(Parceldump, AddressesAndPassword) {
    // Values from 32768 up would come out negative if the fields were read as signed.
    Header h;
    h.origZone = 32768;
    h.origNet = 65535;
    h.origNode = 40000;
    h.origPoint = 0;
    h.destZone = 1;
    h.destNet = 2;
    h.destNode = 3;
    h.destPoint = 65535;
    h.password = "ABCDEFGH";  // all 8 bytes, no NUL
    EXPECT_EQ(Print(h.Bytes()),
              Lines({"Date:     4.17.124 13:45: 9", "From:     32768:65535/40000.0",
                     "To:       1:2/3.65535", "Password: ABCDEFGH", Sep}));
    h.password = "";
    // The label keeps its trailing blank when the password is empty; the line ends on both sides
    // make the match cover the whole line.
    EXPECT_NE(Print(h.Bytes()).find("\r\nPassword: \r\n"), string::npos);
    string b = Header().Bytes();
    // The field now holds AB, a NUL, D and the rest of SECRET. Printing stops at the first NUL, so
    // what lies after it must not appear.
    b.replace(26, 4, string("AB\0D", 4));
    EXPECT_NE(Print(b).find("\r\nPassword: AB\r\n"), string::npos);
}

TEST(Parceldump, MessageBlocks) {
    // Each case gives a raw text and the block it must print. AREA: counts in capitals and also
    // further inside the line, and the heading is then the whole line. If such a line starts with
    // 0x01 it serves twice, raw as heading and with ^A in the text. Only a 0x01 at the start of a
    // line becomes ^A; one inside stays as it is. An empty first line prints as an empty line,
    // while an empty text prints none.
    const struct {
        const char* name;
        string text;
        // AREA: and 73 letters N are 78 characters, so the heading is full and XY begins the text.
        // When a CR follows 78 characters directly, it ends the full line and gives no empty line
        // of its own.
        string block;
    } cases[] = {
        {"Echomail", "AREA:FIDO.TEST\r\nfirst\r\nsecond\r\n" + Nul,
         Block("AREA:FIDO.TEST", {"first", "second"})},
        {"NetmailKludgeFirst", "\x01INTL 1:2/3 4:5/6\x01x\r\nbody\r\n" + Nul,
         Block("Netmail", {"^AINTL 1:2/3 4:5/6\x01x", "body"})},
        {"KludgeAndArea",
         "\x01"
         "AREA:ODD\r\nbody\r\n" +
             Nul,
         Block("\x01"
               "AREA:ODD",
               {"^AAREA:ODD", "body"})},
        {"AreaInsideTheLine", "  AREA:LATE\rbody\r" + Nul, Block("  AREA:LATE", {"body"})},
        {"PlainFirstLine", "Hello Tom,\r\nbody\r\n" + Nul,
         Block("Netmail", {"Hello Tom,", "body"})},
        {"EmptyFirstLine", "\r\nbody\r\n" + Nul, Block("Netmail", {"", "body"})},
        {"EmptyText", Nul, Block("Netmail", {})},
        {"OneLineNoCr", "Just one line" + Nul, Block("Netmail", {"Just one line"})},
        {"AreaOnlyNoCr", "AREA:X" + Nul, Block("AREA:X", {})},
        {"LastLineNoCr", "AREA:X\rone\rtwo" + Nul, Block("AREA:X", {"one", "two"})},
        {"LowerCaseAreaIsNetmail", "area:x\r" + Nul, Block("Netmail", {"area:x"})},
        // 78 characters fill the first line; the 79th byte starts the next one.
        {"LongFirstLine", string(78, 'a') + "bcd\r" + Nul,
         Block("Netmail", {string(78, 'a'), "bcd"})},
        {"LongAreaLine", "AREA:" + string(73, 'N') + "XY\rbody\r" + Nul,
         Block("AREA:" + string(73, 'N'), {"XY", "body"})},
        {"SeventyEightThenCr", string(78, 'a') + "\rnext\r" + Nul,
         Block("Netmail", {string(78, 'a'), "next"})},
        {"SeventyEightThenNul", string(78, 'a') + Nul, Block("Netmail", {string(78, 'a')})},
        {"KludgeBodyLines", "AREA:A\r\x01PID: x\r\ntext\r\n\x01Via y\r" + Nul,
         Block("AREA:A", {"^APID: x", "text", "^AVia y"})},
    };
    for (const auto& c : cases) {
        // The message is followed by another one, which must be read intact.
        const string bytes = Header().Bytes() + Packed(c.text) + Packed("after\r" + Nul) + ZeroWord;
        EXPECT_EQ(Print(bytes),
                  DefaultHeaderLines + Sep + "\r\n" + c.block + Block("Netmail", {"after"}))
            << c.name;
    }
}

TEST(Parceldump, LongHeaderStringsKeep78CharactersAndTheNextFieldIntact) {
    // The lengths 100, 79, 78 and 200 lie beyond the limit, one past it, exactly on it and far
    // beyond it. If the excess of one string were left unread, it would turn up as the next field.
    const string bytes = Header().Bytes() +
                         Packed(string(100, 'D'), string(79, 'T'), string(78, 'F'),
                                string(200, 'S'), "body\r" + Nul) +
                         ZeroWord;
    EXPECT_EQ(Print(bytes), DefaultHeaderLines + Sep + "\r\n" +
                                Lines({"Netmail", "Date: " + string(78, 'D'),
                                       "From: " + string(78, 'F'), "To:   " + string(78, 'T'),
                                       "Subj: " + string(78, 'S'), Sep, "body", Sep}));
}

TEST(Parceldump, PacketEndingInsideAMessage) {
    // For the last cut below, dropping five bytes takes away "ine", the CR and the NUL, so the
    // text ends at "body l" and the line is still printed.
    const string message = Packed("AREA:X\rbody line\r" + Nul);
    const string header = Header().Bytes();
    // Cut inside the fixed part: nothing more is printed.
    EXPECT_EQ(Print(header + message.substr(0, 10)), DefaultHeaderLines + Sep + "\r\n");
    // Cut after the to name: the rest is empty, the block still printed.
    const std::size_t afterTo = 14 + 20 + 4;
    // 38 bytes are the fixed part (14), the date with its NUL (20) and Tom with his (4). The input
    // fails at the from name, and the later fields come out empty without keeping older values.
    EXPECT_EQ(Print(header + message.substr(0, afterTo)),
              DefaultHeaderLines + Sep + "\r\n" +
                  Lines({"Netmail", "Date: 17 May 24  13:45:09", "From: ", "To:   Tom",
                         "Subj: ", Sep, Sep}));
    // Cut inside the text: the text ends there.
    EXPECT_EQ(Print(header + message.substr(0, message.size() - 5)),
              DefaultHeaderLines + Sep + "\r\n" + Block("AREA:X", {"body l"}));
}

TEST(Parceldump, BytesAfterTheClosingZeroWord) {
    const string packet = Header().Bytes() + Packed("AREA:X\r" + Nul) + ZeroWord;
    const string normal = DefaultHeaderLines + Sep + "\r\n" + Block("AREA:X", {});
    // The zero word and eleven bytes make 13, one short of a fixed part.
    EXPECT_EQ(Print(packet + string(11, 'z')), normal);
    // Twelve or more: the zero word starts the fixed part of one more message.
    const string tail =
        string(12, '\x01') + "D" + Nul + "T" + Nul + "F" + Nul + "S" + Nul + "t\r" + Nul;
    EXPECT_EQ(Print(packet + tail), normal + Lines({"Netmail", "Date: D", "From: F", "To:   T",
                                                    "Subj: S", Sep, "t", Sep}));
}

TEST(Parceldump, ReadFieldAndReadFirstLine) {
    // The last four bytes have no NUL or CR after them, so "rest" can end only by the failed read.
    const string data = string("name\0", 5) + string(90, 'x') + string("\0line\r\nrest", 11);
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    FieldValue f;
    ReadField(input, f);
    EXPECT_EQ(f.View(), "name");
    // Keeps 78 of the 90 characters and skips 12 and the NUL, so the next read starts exactly at
    // "line".
    ReadField(input, f);
    EXPECT_EQ(f.View(), string(78, 'x'));
    EXPECT_EQ(ReadFirstLine(input, f), FirstLineEnd::LineEnded);
    EXPECT_EQ(f.View(), "line");
    EXPECT_EQ(input.ReadByte(), '\n');                            // the LF after the CR stays
    EXPECT_EQ(ReadFirstLine(input, f), FirstLineEnd::TextEnded);  // end of file
    EXPECT_EQ(f.View(), "rest");
    // The field still holds "rest" from the call before; the length must go back to 0 even though
    // no byte is read.
    ReadField(input, f);  // the input has failed: empty
    EXPECT_EQ(f.length, 0u);
    ReadField(input, f, 3);
    EXPECT_EQ(f.length, 0u);
}

TEST(Parceldump, ShorterLimits) {
    const string data = string("abcdef\0abcdef\r", 14);
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    FieldValue f;
    ReadField(input, f, 3);
    EXPECT_EQ(f.View(), "abc");
    // The two readers treat an over-long string differently. ReadField kept abc and skipped def
    // with its NUL; ReadFirstLine stops after four characters and leaves e in the input, because
    // the rest of a text line is still to be printed.
    EXPECT_EQ(ReadFirstLine(input, f, 4), FirstLineEnd::Cut);
    EXPECT_EQ(f.View(), "abcd");
    EXPECT_EQ(input.ReadByte(), 'e');
}

// The output for a packet that lies at offset start of a larger file.
string PrintAt(const string& bytes, std::uint64_t start) {
    FarSource source(bytes, start);
    return test::PrintFrom(source, start,
                           [](BufferedInput& input, LineWriter& out) { PrintPacket(input, out); });
}

TEST(Parceldump, MessagesRunOnPastTheFourGibOffset) {
    string text = "AREA:FIDO.TEST\r\n";
    std::vector<string> lines;
    for (int i = 0; i < 6; ++i) {
        lines.push_back("line " + std::to_string(i) + " of a text that runs past the edge");
        text += lines.back() + "\r\n";
    }
    string wrapped;
    // Each round adds 16 characters, 128 in all. "word4 of a" ends at 4 * 16 + 10 = 74, and the
    // next word would reach 79, so the line is cut at the blank before it. The second line keeps
    // its 53 characters with the trailing blank.
    for (int i = 0; i < 8; ++i) wrapped += "word" + std::to_string(i) + " of a line ";
    text += wrapped + "\r";
    const string bytes = Header().Bytes() + Packed(text + Nul) + Packed("after\r" + Nul) + ZeroWord;
    const string expected =
        DefaultHeaderLines + Sep + "\r\n" +
        Block("AREA:FIDO.TEST",
              {lines[0], lines[1], lines[2], lines[3], lines[4], lines[5],
               "word0 of a line word1 of a line word2 of a line word3 of a line word4 of a",
               "line word5 of a line word6 of a line word7 of a line "}) +
        Block("Netmail", {"after"});
    // Stops the test if the expected text is wrong at offset 0, before it is held against the far
    // offsets.
    ASSERT_EQ(Print(bytes), expected);
    // Wherever the 4 GiB offset falls (in the packet header, a message's fixed
    // part, its fields, its text or a wrapped line, the next message, the zero
    // word), the packet prints as it does at offset 0.
    const std::uint64_t edge = std::uint64_t{1} << 32;
    // A cut is the number of packet bytes that lie below the 4 GiB offset: 58 puts the first
    // message exactly on it, and bytes.size() puts the end of the packet there.
    const std::uint64_t cuts[] = {1,
                                  30,
                                  58,
                                  60,
                                  80,
                                  100,
                                  120,
                                  200,
                                  300,
                                  470,
                                  500,
                                  530,
                                  560,
                                  bytes.size() - 12,
                                  bytes.size() - 1,
                                  bytes.size()};
    for (std::uint64_t cut : cuts) EXPECT_EQ(PrintAt(bytes, edge - cut), expected) << cut;
    // The packet lies wholly above 4 GiB, then across or near higher multiples of it, where an
    // offset kept in 32 bits would wrap again or lose its upper part.
    for (std::uint64_t start : {edge, edge * 2 - 300, edge * 1024 - 250})
        EXPECT_EQ(PrintAt(bytes, start), expected) << start;
}

TEST(Parceldump, OutputIsTheSameWhateverTheBlockSizes) {
    string bytes = Header().Bytes();
    // Message i has i pieces of text, so the sizes grow from an empty body on. Odd messages are
    // echomail and even ones start with a kludge; every fourth piece ends in a bare LF, and the
    // longest lines pass 78 characters.
    for (int i = 0; i < 40; ++i) {
        string text = i % 2 ? "AREA:ECHO" + std::to_string(i) + "\r\n"
                            : "\x01MSGID: " + std::to_string(i) + "\r";
        for (int j = 0; j < i; ++j)
            text += string(j * 3 % 100, 'a' + j % 26) + (j % 4 ? " y\r\n" : "\n");
        bytes += Packed(text + Nul);
    }
    bytes += ZeroWord;
    const string reference = Print(bytes);
    for (std::uint32_t block : {1u, 5u, 58u, 4096u})
        for (std::size_t room : {1u, 77u, 4096u}) EXPECT_EQ(Print(bytes, block, room), reference);
}

}  // namespace
}  // namespace fidonet

namespace fidonet {
namespace {

// Packets written by another program (crashwrite of the crashmail package).
string RealPacket(const char* name) {
    return lexivo::test::SourcePath(string("fidonet/parceldump/testdata/") + name);
}

TEST(ParceldumpRealPackets, Echomail) {
    // The month 11 in the header line belongs to the same day as 23 Dec in the message, which
    // confirms that packets count months from 0. The long line breaks after 75 characters because
    // " has" would bring it to 79.
    EXPECT_EQ(RunProgram(RealPacket("crashwrite_echomail.pkt")),
              Lines({"Date:     11.23.126 12:50: 8",
                     "From:     2:5020/52.0",
                     "To:       2:5020/1.0",
                     "Password: SECRET",
                     Sep,
                     "AREA:FIDO.TEST",
                     "Date: 23 Dec 26  12:50:08",
                     "From: Joe Sysop",
                     "To:   All",
                     "Subj: Echo test",
                     Sep,
                     "^AMSGID: 2:5020/52.0 2bc38000",
                     "Hello everybody,",
                     "this is a test of the echo area.",
                     "",
                     "A line that is long enough to be wrapped somewhere in the middle because it",
                     "has more than seventy-eight characters in it.",
                     "Bye",
                     "--- CrashWrite II/Linux 1.7",
                     " * Origin: Lexivo test point (2:5020/52.0)",
                     Sep}));
}

TEST(ParceldumpRealPackets, NetmailBetweenPoints) {
    // The points 7 and 3 in From and To come from the packet header. The FMPT and TOPT lines are
    // plain text to the printer and do not feed the addresses.
    EXPECT_EQ(
        RunProgram(RealPacket("crashwrite_point_netmail.pkt")),
        Lines({"Date:     11.23.126 12:50: 8", "From:     2:5020/52.7", "To:       2:5020/1.3",
               "Password: ABCDEFGH", Sep, "Netmail", "Date: 23 Dec 26  12:50:08", "From: Joe Sysop",
               "To:   Tom Point", "Subj: Netmail test", Sep, "^AFMPT 7", "^ATOPT 3",
               "^AINTL 2:5020/1 2:5020/52", "Hi Tom,", "", "how are you?", Sep}));
}

TEST(ParceldumpRealPackets, NetmailAcrossZones) {
    EXPECT_EQ(
        RunProgram(RealPacket("crashwrite_zone_netmail.pkt")),
        Lines({"Date:     11.23.126 12:50:16", "From:     1:234/56.0", "To:       2:5020/52.0",
               "Password: ", Sep, "Netmail", "Date: 23 Dec 26  12:50:16", "From: Anna Remote",
               "To:   Joe Sysop", "Subj: Across zones", Sep, "^AINTL 2:5020/52 1:234/56",
               "^AMSGID: 1:234/56.0 2bc38800", "Kludges come first here.", "Second line", Sep}));
}

}  // namespace
}  // namespace fidonet

// Printing in batches on several threads, held against PrintPacket.
namespace fidonet {
namespace {

// A packet of many messages of every kind: echomail and netmail, kludge
// lines first and in the text, lines to wrap (with and without a space to
// cut at), lines of exactly 78 columns, LF and bare CR line ends, empty
// texts and texts without a CR, and header strings longer than 78
// characters or holding CR bytes. The same seed gives the same packet.
string ManyMessages(int count, unsigned seed) {
    // The arithmetic is unsigned in 32 bits and wraps by definition, so no library generator with
    // its own choices is involved. Each draw moves x on: adding a draw below changes all that
    // follows in the packet.
    std::uint32_t x = seed * 2654435761u + 7;
    auto next = [&x](std::uint32_t n) {
        x = x * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, so they are shifted out
        // before the remainder is taken.
        return (x >> 8) % n;
    };
    string bytes = Header().Bytes();
    for (int m = 0; m < count; ++m) {
        string text;
        switch (next(4)) {
        case 0:
            text = "AREA:ECHO" + std::to_string(m) + "\r\n";
            break;
        case 1:
            text = "\x01MSGID: 2:5020/52 " + std::to_string(m) + "\r";
            break;
        case 2:
            // Up to 89 characters, so some first lines pass the limit of 78. Without the CR the
            // line runs on into the first body line.
            text = string(next(90), 'f') + (next(2) ? "\r" : "");
            break;
        default:
            break;
        }
        const std::uint32_t lines = next(3) == 0 ? 0 : next(30);
        for (std::uint32_t l = 0; l < lines; ++l) {
            switch (next(6)) {
            case 0:
                text += string(next(200), 'a' + static_cast<char>(l % 26));
                break;
            case 1:
                for (std::uint32_t w = next(30); w > 0; --w)
                    text += "word" + std::to_string(w) + ' ';
                break;
            case 2:
                text += string(78, 'z');
                break;
            case 3:
                text += "\x01PATH: 5020/52 5020/1";
                break;
            case 4:
                text += "tab\there\nand an LF";
                break;
            default:
                // Adds nothing, so the line end below makes an empty line, or ends a first line
                // that had no CR.
                break;
            }
            text += next(3) ? "\r\n" : "\r";
        }
        if (next(5) == 0) text += "no CR at the end";
        const string date = next(9) == 0 ? string(100, 'D') : "17 May 24  13:45:09";
        // A CR does not end a header string as it ends a text line; ReadField stops at the NUL
        // alone.
        const string from = next(9) == 0 ? "Joe\rSysop" : "Joe Sysop";
        bytes += Packed(date, "All", from, "Subject " + std::to_string(m), text + Nul);
    }
    return bytes + ZeroWord;
}

// Where two outputs part, for outputs too long to print whole when they do.
::testing::AssertionResult SameLines(const string& got, const string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    // The range is capped at the shorter length, since this form of std::mismatch does not check
    // the end of its second range. If one output is the beginning of the other, they part at the
    // shorter one's end.
    const std::size_t at =
        std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin())
            .first -
        got.begin();
    const std::size_t from = at < 100 ? 0 : at - 100;
    return ::testing::AssertionFailure()
           << "sizes " << got.size() << " and " << want.size() << ", parting at " << at
           << ":\n got: " << got.substr(from, 200) << "\nwant: " << want.substr(from, 200);
}

string PrintInBatches(const string& bytes, std::size_t blockSize, unsigned workers,
                      std::uint32_t sourceBlock = 0, std::size_t room = 65536) {
    MemorySource source(bytes.data(), bytes.size(), sourceBlock);
    string out;
    {
        // The writer may still hold lines when the printing returns; they have reached out once
        // the inner scope has ended it.
        LineWriter writer([&](std::string_view b) { out.append(b); }, room);
        PrintPacketInBatches(source, writer, BatchShape(blockSize, workers));
    }
    return out;
}

TEST(ParceldumpBatches, PrintWhatOneReaderPrints) {
    string readAll;
    std::vector<std::pair<string, string>> packets = {
        {"Empty", ""},
        {"ShortOfAHeader", Header().Bytes().substr(0, 57)},
        {"HeaderOnly", Header().Bytes()},
        {"NoMessage", Header().Bytes() + ZeroWord},
        {"Many", ManyMessages(300, 1)},
        {"BytesAfterTheZeroWord", ManyMessages(20, 2) + string(12, '\x01') + "D" + Nul + "T" + Nul +
                                      "F" + Nul + "S" + Nul + "t\r" + Nul + "trailing"},
    };
    // Messages longer than the first, short blocks, the first of them right
    // after the header: the block grows until they fit.
    string longText = "AREA:LONG\r";
    while (longText.size() < 200000)
        longText += "a line of the long text, wrapped once it is longer\r";
    const string between = ManyMessages(40, 8);
    // Takes off 58 header bytes in front and the 2 bytes of the zero word behind, leaving whole
    // messages. With blocks of 1 MiB the first block of 64 KiB yields the header alone; the next
    // starts at 128 KiB, finds no whole message and doubles to 256 KiB, which holds the long one.
    // The smaller shapes must read it on from the source.
    packets.emplace_back("LongMessages", Header().Bytes() + Packed(longText + Nul) +
                                             between.substr(58, between.size() - 60) +
                                             Packed(longText + longText + Nul) + ZeroWord);
    for (const char* name :
         {"crashwrite_echomail.pkt", "crashwrite_point_netmail.pkt", "crashwrite_zone_netmail.pkt"})
        packets.emplace_back(name, lexivo::test::ReadBytes(RealPacket(name)));
    // The shapes without workers print the same kind of blocks on the calling thread, so a failure
    // in them points to the cutting into batches and not to the threads.
    const struct {
        std::size_t blockSize;
        unsigned workers;
        std::uint32_t sourceBlock;
        std::size_t room;
    } shapes[] = {
        {58, 0, 0, 65536},   {64, 2, 0, 65536},  {211, 1, 13, 1},         {1000, 3, 1, 77},
        {4096, 3, 0, 65536}, {4096, 0, 7, 4096}, {1u << 20, 3, 0, 65536},
    };
    for (const auto& [name, bytes] : packets) {
        // A real packet that came back empty would match its own empty reference and prove
        // nothing.
        ASSERT_FALSE(bytes.empty() && name != "Empty") << name;
        const string expected = Print(bytes);
        for (const auto& s : shapes)
            EXPECT_TRUE(SameLines(
                PrintInBatches(bytes, s.blockSize, s.workers, s.sourceBlock, s.room), expected))
                << name << " block " << s.blockSize << " workers " << s.workers;
    }
}

// Every block size from the header's up to twice the longest message: the
// edges of the blocks fall in every part of every message, and messages
// longer than a block are read on from the source.
TEST(ParceldumpBatches, BlockEdgesInEveryPartOfAMessage) {
    const string bytes =
        Header().Bytes() + Packed("AREA:FIDO.TEST\r\nHello all\r\n" + Nul) +
        Packed(
            string(100, 'D'), "T", string(79, 'F'), "S",
            "\x01INTL 2:5020/1 2:5020/52\r" + string(90, 'x') + " and a wrapped tail\r\n" + Nul) +
        Packed(Nul) + Packed("one line, no CR" + Nul) +
        Packed("AREA:X\r" + string(70, 'y') + " \x01" + string(20, 'w') + "\r" + Nul) + ZeroWord;
    const string expected = Print(bytes);
    // The second message is the longest, at 336 bytes. Smaller blocks leave it to be read on from
    // the source, larger ones take it whole, and at 718 two of that length would fit.
    for (std::size_t block = 58; block <= 2 * 330 + 58; ++block) {
        EXPECT_EQ(PrintInBatches(bytes, block, 0), expected) << block;
        if (block % 7 == 0) {
            EXPECT_EQ(PrintInBatches(bytes, block, 2, 3), expected) << block;
        }
    }
}

// A packet that ends anywhere: in its header, in a message's fixed part, in
// any of its strings or its text, in the zero word.
TEST(ParceldumpBatches, PacketsCutAnywhere) {
    const string bytes = ManyMessages(6, 3);
    // Runs from the empty file to the whole packet, both included.
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        const string cut = bytes.substr(0, size);
        const string expected = Print(cut);
        EXPECT_EQ(PrintInBatches(cut, 58, 0), expected) << size;
        EXPECT_EQ(PrintInBatches(cut, 150, 0, 11), expected) << size;
        // The same blocks on threads, at fewer places (threads start slowly
        // under Wine).
        if (size % 5 == 0) {
            EXPECT_EQ(PrintInBatches(cut, 150, 2), expected) << size;
        }
    }
}

// Messages longer than a block, and what follows them, are read on from the
// source: lines wrapped where a block ends go back into the block's bytes.
TEST(ParceldumpBatches, MessagesLongerThanABlock) {
    string text = "AREA:BIG\r";
    // The message is over 3000 bytes, more than the largest block used here, so each run reaches
    // the point where batches stop and reading goes on from the source. The last word is followed
    // by a blank and no CR, so the text ends at its NUL.
    for (int i = 0; i < 400; ++i) text += "word" + std::to_string(i) + (i % 9 ? " " : "\r");
    const string bytes = Header().Bytes() + Packed("before\r" + Nul) + Packed(text + Nul) +
                         ManyMessages(30, 4).substr(58);
    const string expected = Print(bytes);
    for (std::size_t block : {58u, 100u, 1000u, 2049u})
        for (std::uint32_t sourceBlock : {0u, 1u, 61u})
            for (unsigned workers : {0u, 2u})
                EXPECT_TRUE(SameLines(PrintInBatches(bytes, block, workers, sourceBlock), expected))
                    << block << " " << sourceBlock << " " << workers;
}

// Gives the bytes in blocks, but nothing once at offset gap (a failed read),
// then the rest.
class GapSource final : public ByteSource {
  public:
    // Keeps a reference to the bytes, which must outlive the source.
    GapSource(const string& bytes, std::size_t gap) : bytes_(bytes), gap_(gap) {}
    std::uint32_t Read(void* place, std::uint32_t count) override {
        // The failure happens once. A reader that tried again would get the remaining bytes and
        // print more than the reference, which is how reading past the end shows.
        if (offset_ == gap_ && !gapMet_) {
            gapMet_ = true;
            return 0;
        }
        std::size_t n = std::min<std::size_t>({count, bytes_.size() - offset_, 97});
        // Stops a read exactly at the gap, so that the next one meets it; a block running across
        // would hide it.
        if (offset_ < gap_) n = std::min(n, gap_ - offset_);
        std::memcpy(place, bytes_.data() + offset_, n);
        offset_ += n;
        return static_cast<std::uint32_t>(n);
    }
    bool Seek(std::uint64_t offset) override {
        offset_ = std::min<std::size_t>(offset, bytes_.size());
        return true;
    }
    // PrintPacketInBatches requires a source that can reread.
    bool Rereads() const override { return true; }

  private:
    const string& bytes_;
    std::size_t gap_;
    std::size_t offset_ = 0;
    bool gapMet_ = false;
};

TEST(ParceldumpBatches, TheFirstReadThatGivesNothingEndsThePacket) {
    const string bytes = ManyMessages(40, 5);
    for (std::size_t gap : {std::size_t{0}, std::size_t{30}, std::size_t{58}, std::size_t{500},
                            std::size_t{4000}, bytes.size() / 2, bytes.size() - 1}) {
        // Each run needs a source of its own, because the gap is used up by the first reader that
        // meets it.
        GapSource one(bytes, gap);
        const string expected = test::PrintFrom(
            one, 0, [](BufferedInput& in, LineWriter& out) { PrintPacket(in, out); });
        for (const auto& [block, workers] :
             {std::pair<std::size_t, unsigned>{58, 0}, {300, 2}, {1u << 20, 3}}) {
            GapSource source(bytes, gap);
            string out;
            {
                LineWriter writer([&](std::string_view b) { out.append(b); });
                PrintPacketInBatches(source, writer, BatchShape(block, workers));
            }
            EXPECT_TRUE(SameLines(out, expected)) << gap << " " << block;
        }
    }
}

// The program over a file of several blocks, with a message longer than a
// block among them: read and printed on as many threads as this machine
// gives it.
TEST(ParceldumpBatches, WholeProgramOnALargePacket) {
    string huge = "AREA:HUGE\r";
    // Longer than a full-grown block, so this message cannot fit in one however far the blocks
    // have grown.
    while (huge.size() < BatchBytes + 100000)
        huge +=
            "a line of words that goes on and on and is wrapped more than once, as long "
            "lines are, and then ends\r\n";
    string bytes = ManyMessages(4000, 6);
    bytes.resize(bytes.size() - 2);  // the zero word goes to the end
    // Without its header the second packet continues the first, and its own zero word closes the
    // whole.
    bytes += Packed(huge + Nul) + ManyMessages(4000, 7).substr(58);
    // Blocks double from 64 KiB and reach 1 MiB at the fifth; the size checked here leaves room
    // for blocks of full length.
    ASSERT_GT(bytes.size(), 3 * BatchBytes);
    TempFile file("parceldump_large.pkt", bytes);
    EXPECT_TRUE(SameLines(RunProgram(file.Path()), Print(bytes)));
}

}  // namespace
}  // namespace fidonet
