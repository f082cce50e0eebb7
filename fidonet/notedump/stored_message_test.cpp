#include "fidonet/notedump/stored_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fidonet/common/byte_source.h"
#include "fidonet/common/command_line.h"
#include "fidonet/common/far_source.h"
#include "fidonet/common/printer_testing.h"
#include "testing/files.h"

namespace fidonet {
namespace {

using std::string;

// Tests search for this line to split the header block from the text, so header values used with
// such a search must not contain 78 dashes.
const string Sep(78, '-');

// Lines joined, each ended with CR LF.
string Lines(std::initializer_list<string> lines) {
    string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// The byte image of a stored message.
struct Message {
    string from = "Joe Sysop", to = "All", subject = "Hello", date = "05 Jan 96  09:03:07";
    std::uint16_t origNet = 5020, origNode = 52, destNet = 5020, destNode = 1;
    std::uint16_t attribute = 0;
    string text;

    // Overwrites as many bytes as it copies, so the image keeps its length and later offsets stay
    // right. A shorter value ends at the zero bytes already there; one of width characters or more
    // fills the field and leaves no NUL.
    static void Put(string& b, std::size_t offset, std::size_t width, const string& value) {
        b.replace(offset, std::min(width, value.size()), value.substr(0, width));
    }
    // Low byte first: 5020 is 0x139C and is stored as 9C 13.
    static void PutWord(string& b, std::size_t offset, std::uint16_t v) {
        b[offset] = static_cast<char>(v & 0xFF);
        b[offset + 1] = static_cast<char>(v >> 8);
    }
    string Bytes() const {
        string b(190, '\0');
        Put(b, 0, 36, from);
        Put(b, 36, 36, to);
        Put(b, 72, 72, subject);
        Put(b, 144, 20, date);
        PutWord(b, 164, 7);  // times read, not shown
        PutWord(b, 166, destNode);
        PutWord(b, 168, origNode);
        PutWord(b, 170, 99);  // cost, not shown
        PutWord(b, 172, origNet);
        PutWord(b, 174, destNet);
        // Non-zero filler, so a number decoded from here by a wrong offset would not pass for
        // zero.
        Put(b, 176, 8, "UNUSED!!");
        PutWord(b, 186, attribute);
        return b + text;
    }
};

// Goes straight to PrintStoredMessage, without a command line or a file. Only the block size test
// passes blockLimit and room.
string Print(const string& bytes, std::uint32_t blockLimit = 0, std::size_t room = 65536) {
    return test::PrintImage(
        bytes.data(), bytes.size(),
        [](BufferedInput& input, LineWriter& out) { PrintStoredMessage(input, out); }, blockLimit,
        room);
}

// The program given a raw command tail, which it splits as the Windows build
// does.
string RunProgram(const string& tail) { return test::RunWithCommandTail(tail, RunNotedump); }

// A file in the test's working folder (a name without blanks, which the
// command tail keeps whole), removed afterwards.
using lexivo::test::TempFile;

TEST(Notedump, NoArgumentPrintsTheUsageLine) {
    EXPECT_EQ(RunProgram(""), "notedump MsgName > TxtName\r\n");
    // Blanks and tabs alone name no file, so they count as an empty tail.
    EXPECT_EQ(RunProgram(" \t "), "notedump MsgName > TxtName\r\n");
}

TEST(Notedump, MissingFileIsReportedAsTyped) {
    // Leading blanks are skipped, and the message repeats the first argument alone in its own
    // letter case.
    EXPECT_EQ(RunProgram("  NoSuch.MSG other.msg"), "File NoSuch.MSG not found.\r\n");
    EXPECT_EQ(RunProgram("no_such_folder/1.msg"), "File no_such_folder/1.msg not found.\r\n");
}

TEST(Notedump, WholeProgramOutput) {
    Message m;
    // Bits 0, 7 and 8: Private, Kill and Local.
    m.attribute = 0x0181;
    // Bytes after the NUL are in the file but not in the text, so the junk must not be printed.
    // The 0x01 before MSGID comes out as the two characters ^A.
    m.text = string("Hi all,\r\n\x01MSGID: 2:5020/52 1234abcd\r\nSee you.\r\n", 46) + '\0' + "junk";
    TempFile file("notedump_whole.msg", m.Bytes());
    const string expected =
        Lines({"Date:     05 Jan 96  09:03:07", "From:     Joe Sysop, 5020/52",
               "To:       All, 5020/1", "Subj:     Hello", "Private Kill Local ", Sep, "Hi all,",
               "^AMSGID: 2:5020/52 1234abcd", "See you.", Sep});
    // The second argument is ignored.
    EXPECT_EQ(RunProgram(file.Path() + " second.msg"), expected);
}

TEST(Notedump, AttributeNames) {
    const struct {
        std::uint16_t word;
        const char* names;
    } cases[] = {
        {0x0000, ""},
        {0x0001, "Private "},
        {0x0181, "Private Kill Local "},
        {0x8000, "Fupdreq"},
        {0x0402, "Crash Unused "},
        {0xFFFF,
         "Private Crash Read Sent File Transit Orphan Kill Local Hold Unused Freq Rrreq Isrr "
         "Areq Fupdreq"},
    };
    for (const auto& c : cases) EXPECT_EQ(AttributeNames(c.word), c.names) << c.word;
    // 80 letters and 15 spaces, since the last name has no space after it.
    EXPECT_EQ(AttributeNames(0xFFFF).size(), 95u);
}

TEST(Notedump, AttributeLineIsEmptyWhenNoBitIsSet) {
    Message m;
    // A lone NUL is an empty text: nothing stands between the separators, while the attribute line
    // is still printed, blank.
    m.text = string(1, '\0');
    EXPECT_EQ(Print(m.Bytes()),
              Lines({"Date:     05 Jan 96  09:03:07", "From:     Joe Sysop, 5020/52",
                     "To:       All, 5020/1", "Subj:     Hello", "", Sep, Sep}));
}

TEST(Notedump, NumbersAreUnsigned) {
    Message m;
    // Read as signed, 32768 and above would print as negative numbers, 65535 as -1. The two nets
    // also differ here, unlike the defaults, so swapping them would show.
    m.origNet = 32768;
    m.origNode = 65535;
    m.destNet = 0;
    m.destNode = 40000;
    const string out = Print(m.Bytes());
    EXPECT_NE(out.find("From:     Joe Sysop, 32768/65535\r\n"), string::npos) << out;
    EXPECT_NE(out.find("To:       All, 0/40000\r\n"), string::npos) << out;
}

TEST(Notedump, FullFieldsPrintTheirWholeWidthAndNoMore) {
    Message m;
    // With full fields no NUL separates neighbours, so reading past a width would run from one
    // name into the next, then into the subject and the date.
    m.from = string(36, 'F');
    m.to = string(36, 'T');
    m.subject = string(72, 'S');
    m.date = string(20, 'D');
    const string out = Print(m.Bytes());
    EXPECT_EQ(
        out.substr(0, out.find(Sep)),
        Lines({"Date:     " + string(20, 'D'), "From:     " + string(36, 'F') + ", 5020/52",
               "To:       " + string(36, 'T') + ", 5020/1", "Subj:     " + string(72, 'S'), ""}));
}

TEST(Notedump, FieldStopsAtItsFirstNul) {
    Message m;
    string b = m.Bytes();
    // The length 9 is given because a plain C string would stop at the inner NUL. Nine bytes
    // replace nine, so the other fields stay in place.
    b.replace(0, 9, string("Joe\0Sysop", 9));
    EXPECT_NE(Print(b).find("\r\nFrom:     Joe, 5020/52\r\n"), string::npos);
}

TEST(Notedump, HeaderOnlyFilePrintsTheSeparatorTwice) {
    Message m;
    // The text is empty without even a NUL, so the end of the file has to end it.
    const string b = m.Bytes();
    ASSERT_EQ(b.size(), 190u);
    TempFile file("notedump_190.msg", b);
    EXPECT_EQ(RunProgram(file.Path()),
              Lines({"Date:     05 Jan 96  09:03:07", "From:     Joe Sysop, 5020/52",
                     "To:       All, 5020/1", "Subj:     Hello", "", Sep, Sep}));
}

TEST(Notedump, ShortFilesPrintNothing) {
    const string b = Message().Bytes();
    // 189 is one byte short of a header. Not even the separators may appear.
    for (std::size_t size : {0, 1, 100, 189}) {
        TempFile file("notedump_short.msg", b.substr(0, size));
        EXPECT_EQ(RunProgram(file.Path()), "") << size;
    }
}

TEST(Notedump, TextEndingAtEndOfFileKeepsItsLastLine) {
    Message m;
    // Neither a CR nor a NUL follows the last words; the end of the file must still complete the
    // line.
    m.text = "first\r\nlast words";
    const string out = Print(m.Bytes());
    EXPECT_EQ(out.substr(out.find(Sep)), Lines({Sep, "first", "last words", Sep}));
}

TEST(Notedump, LongLinesAreWrapped) {
    Message m;
    string words;
    for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";
    // The first twelve words with their spaces take 74 columns and word12 would make 80, over the
    // limit of 78. The space at the break is dropped, while the one before the CR is kept.
    m.text = words + "\r" + string(1, '\0');
    const string out = Print(m.Bytes());
    EXPECT_EQ(
        out.substr(out.find(Sep)),
        Lines({Sep, "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11",
               "word12 word13 word14 word15 word16 word17 word18 word19 ", Sep}));
}

TEST(Notedump, OutputIsTheSameWhateverTheBlockSizes) {
    Message m;
    m.attribute = 0x1234;
    string text;
    // Nearly 14,000 bytes, more than the largest block and room tried below. Runs of up to 89
    // letters offer no space to break at, lines end in CR LF or a lone LF, and every seventh
    // starts with 0x01.
    for (int i = 0; i < 300; ++i)
        text += (i % 7 == 0 ? "\x01KLUDGE " : "") + string(i % 90, 'a' + i % 26) +
                (i % 3 ? " x\r\n" : "\n");
    m.text = text + '\0';
    const string bytes = m.Bytes();
    const string reference = Print(bytes);
    // A block of 190 bytes ends exactly where the header does, and smaller ones split the header's
    // fields.
    for (std::uint32_t block : {1u, 3u, 190u, 4095u})
        for (std::size_t room : {1u, 13u, 4096u}) EXPECT_EQ(Print(bytes, block, room), reference);
}

// The output for a message that lies at offset start of a larger file.
string PrintAt(const string& bytes, std::uint64_t start) {
    FarSource source(bytes, start);
    return test::PrintFrom(source, start, [](BufferedInput& input, LineWriter& out) {
        PrintStoredMessage(input, out);
    });
}

TEST(Notedump, TextRunsOnPastTheFourGibOffset) {
    Message m;
    string text;
    for (int i = 0; i < 12; ++i) text += "word" + std::to_string(i) + " of a long line ";
    m.text = text + "\r\n\x01" + "PID: far\rthe end\r" + string(1, '\0');
    const string bytes = m.Bytes();
    const string expected = Print(bytes);
    ASSERT_EQ(
        expected.substr(expected.find(Sep)),
        Lines({Sep, "word0 of a long line word1 of a long line word2 of a long line word3 of a",
               "long line word4 of a long line word5 of a long line word6 of a long line",
               "word7 of a long line word8 of a long line word9 of a long line word10 of a",
               "long line word11 of a long line ", "^APID: far", "the end", Sep}));
    // Wherever the 4 GiB offset falls (in the header, in the text, inside a
    // wrapped line, on the kludge), the message prints as it does at offset 0.
    const std::uint64_t edge = std::uint64_t{1} << 32;
    // A cut is the number of message bytes before the edge. 189 and 190 are the last header byte
    // and the first text byte, 268 is 78 characters into the text, 446 is the 0x01, and the last
    // two put the edge at the final CR and just after the message.
    const std::uint64_t cuts[] = {
        1, 100, 189, 190, 191, 230, 267, 268, 269, 300, 440, 446, bytes.size() - 2, bytes.size()};
    for (std::uint64_t cut : cuts) EXPECT_EQ(PrintAt(bytes, edge - cut), expected) << cut;
    // The first start puts the whole message past 4 GiB; the other two cross 8 GiB and 4 TiB
    // inside it.
    for (std::uint64_t start : {edge, edge * 2 - 300, edge * 1024 - 250})
        EXPECT_EQ(PrintAt(bytes, start), expected) << start;
}

// What the viewer declines as another program's *.MSG; notedump prints
// every file as it is.
TEST(Notedump, ForeignFilesAreRecognisedByTheirStart) {
    const string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    Message full;
    full.from = string(36, 'F');
    Message fullSubject;
    fullSubject.subject = string(72, 'S');
    Message fullDate;
    fullDate.date = string(20, '9');
    Message emptyFields;
    emptyFields.from = emptyFields.to = emptyFields.subject = emptyFields.date = "";
    Message longest;  // every field one byte short of its size
    longest.from = string(35, 'F');
    longest.to = string(35, 'T');
    longest.subject = string(71, 'S');
    longest.date = string(19, '9');
    const struct {
        const char* what;
        string head;
        bool foreign;
    } cases[] = {
        {"a stored message", Message().Bytes(), false},
        {"every field as long as it can be", longest.Bytes(), false},
        {"empty fields", emptyFields.Bytes(), false},
        {"a compound file", compound + string(600, '\0'), true},
        {"a compound file shorter than the header", compound, true},
        {"seven bytes of the signature", compound.substr(0, 7), false},
        {"the from name fills its field", full.Bytes(), true},
        {"the subject fills its field", fullSubject.Bytes(), true},
        {"the date fills its field", fullDate.Bytes(), true},
        {"text without a NUL", string(400, 'x'), true},
        {"a short file", "From: Joe", false},
        {"an empty file", "", false},
    };
    for (const auto& c : cases) {
        const auto* head = reinterpret_cast<const unsigned char*>(c.head.data());
        const std::size_t count = std::min<std::size_t>(c.head.size(), StoredMessageHeader::Size);
        EXPECT_EQ(IsForeignStoredMessage(head, count), c.foreign) << c.what;
    }
}

}  // namespace
}  // namespace fidonet
