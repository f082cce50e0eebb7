#include "fidonet/common/body_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fidonet/common/body_line_paths.h"
#include "fidonet/common/byte_source.h"

namespace fidonet {
namespace {

using std::string;

struct Result {
    string line;
    bool ended;
    bool operator==(const Result& o) const { return line == o.line && ended == o.ended; }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
    return os << (r.ended ? "true \"" : "false \"") << r.line << "\"";
}

struct Case {
    const char* name;
    string text;
    std::vector<Result> expected;  // up to and including the first true
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

string Rep(char c, std::size_t n) { return string(n, c); }

// Nine copies of one letter per word, each word followed by a space.
string Words(int count) {
    string s;
    for (int i = 0; i < count; ++i) s += Rep(static_cast<char>('a' + i), 9) + " ";
    return s;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"OnlyNul", string(1, '\0'), {{"", true}}},
        {"CrLfLines", string("abc\r\ndef\r\0", 10), {{"abc", false}, {"def", false}, {"", true}}},
        {"LastLineWithoutCr", string("abc\r\ndef\0", 9), {{"abc", false}, {"def", true}}},
        {"HundredWithSpaces",
         Words(10) + "\r",
         {{Words(7).substr(0, 69), false}, {Words(10).substr(70), false}, {"", true}}},
        {"SeventyEightWithSpaceThenCr",
         Rep('x', 40) + " " + Rep('y', 37) + "\r",
         {{Rep('x', 40), false}, {Rep('y', 37), false}, {"", true}}},
        {"SeventyEightWithoutSpaceThenCr",
         Rep('x', 78) + "\r",
         {{Rep('x', 78), false}, {"", false}, {"", true}}},
        {"TwoHundredWithoutSpace",
         Rep('x', 200) + "\r",
         {{Rep('x', 78), false}, {Rep('x', 78), false}, {Rep('x', 44), false}, {"", true}}},
        {"KludgeAtStart",
         "\x01MSGID: 1:2/3 1234abcd\r",
         {{"^AMSGID: 1:2/3 1234abcd", false}, {"", true}}},
        {"KludgeAsByte78NoSpace",
         Rep('x', 77) + "\x01\r",
         {{Rep('x', 77) + "^A", false}, {"", false}, {"", true}}},
        {"KludgeAsByte78CutAtSpace",
         Rep('x', 10) + " " + Rep('y', 66) + "\x01z\r",
         {{Rep('x', 10), false}, {Rep('y', 66) + "^Az", false}, {"", true}}},
        {"KludgeAfterTheCut",
         Rep('x', 70) + " \x01" + Rep('y', 20) + "\r",
         {{Rep('x', 70), false}, {"^A" + Rep('y', 20), false}, {"", true}}},
        {"SpaceOnlyInColumnOne",
         " " + Rep('x', 100) + "\r",
         {{" " + Rep('x', 77), false}, {Rep('x', 23), false}, {"", true}}},
        {"TwoSpacesAtTheCut",
         Rep('x', 70) + "  " + Rep('y', 10) + "\r",
         {{Rep('x', 70) + " ", false}, {Rep('y', 10), false}, {"", true}}},
        {"SpaceInColumn78",
         Rep('x', 77) + " " + "yz\r",
         {{Rep('x', 77), false}, {"yz", false}, {"", true}}},
        {"LfAfterTheCutDroppedAgain",
         Rep('x', 60) + " \n" + Rep('y', 30) + "\r",
         {{Rep('x', 60), false}, {Rep('y', 30), false}, {"", true}}},
        {"LfOnlyBreaks", "one\ntwo\nthree\r", {{"onetwothree", false}, {"", true}}},
        {"HighBytesOneColumnEach", "\t\x8d\xff\x80\r", {{"\t\x8d\xff\x80", false}, {"", true}}},
        {"EndOfFileMidLine", "abc", {{"abc", true}}},
        {"EndOfFileRightAway", "", {{"", true}}},
        {"EndOfFileAfterWrap",
         Rep('x', 50) + " " + Rep('y', 40),
         {{Rep('x', 50), false}, {Rep('y', 40), true}}},
    };
    return cases;
}

// What a run of calls gave, and how often the wraps had to move the source.
struct LinesRead {
    std::vector<Result> results;
    std::uint32_t sourceSeeks = 0;
};

// Reads a text placed after `prefix` filler bytes, the source handing out at
// most blockLimit bytes per read, until ReadBodyLine returns true; two more
// calls must then return true with an empty line.
LinesRead ReadAllLines(const string& text, std::uint32_t prefix, std::uint32_t blockLimit) {
    const string data = Rep('#', prefix) + text;
    MemorySource source(data.data(), data.size(), blockLimit);
    BufferedInput input(&source);
    if (prefix != 0) {
        string skip(prefix, '\0');
        input.Read(skip.data(), prefix);
    }
    LinesRead run;
    DisplayLine line;
    for (int i = 0; i < 1000; ++i) {
        bool ended = ReadBodyLine(input, line);
        EXPECT_LE(line.length, 79u);
        run.results.push_back({string(line.View()), ended});
        if (ended) break;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ReadBodyLine(input, line)) << "call after the end";
        EXPECT_EQ(line.length, 0u) << "call after the end";
    }
    run.sourceSeeks = source.SeekCalls();
    return run;
}

class BodyLineTest
    : public ::testing::TestWithParam<std::tuple<Case, std::uint32_t, std::uint32_t>> {};

TEST_P(BodyLineTest, GivesTheDisplayLines) {
    const auto& [c, prefix, blockLimit] = GetParam();
    EXPECT_EQ(ReadAllLines(c.text, prefix, blockLimit).results, c.expected);
}

// Prefix lengths put the text across the 4096-byte buffer edge, so that the
// moves back after a wrap leave the buffer; block limits vary the sizes the
// source hands out.
INSTANTIATE_TEST_SUITE_P(Texts, BodyLineTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(0u, 4096u - 75u, 4096u - 60u,
                                                              4096u - 30u, 4095u),
                                            ::testing::Values(0u, 1u, 7u)),
                         [](const auto& info) {
                             return string(std::get<0>(info.param).name) + "_at" +
                                    std::to_string(std::get<1>(info.param)) + "_block" +
                                    std::to_string(std::get<2>(info.param));
                         });

TEST(BodyLine, WrapInsideTheBufferDoesNotTouchTheSource) {
    EXPECT_EQ(ReadAllLines(Words(10) + "\r", 0, 0).sourceSeeks, 0u);
}

TEST(BodyLine, WrapAcrossTheBufferEdgeMovesTheSource) {
    LinesRead run = ReadAllLines(Words(10) + "\r", 4096 - 75, 0);
    EXPECT_EQ(run.results[0].line, Words(7).substr(0, 69));
    EXPECT_EQ(run.sourceSeeks, 1u);
}

TEST(BodyLine, AfterTheNulTheInputStandsAtTheNextByte) {
    const string data("ab\0cd\r", 6);
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    DisplayLine line;
    EXPECT_TRUE(ReadBodyLine(input, line));
    EXPECT_EQ(line.View(), "ab");
    EXPECT_EQ(input.Position(), 3u);
    EXPECT_FALSE(ReadBodyLine(input, line));
    EXPECT_EQ(line.View(), "cd");
}

TEST(BodyLine, FailedInputEndsAtOnce) {
    BufferedInput input;  // never opened
    DisplayLine line;
    line.length = 5;
    EXPECT_TRUE(ReadBodyLine(input, line));
    EXPECT_EQ(line.length, 0u);
}

TEST(BodyLine, PrintBodyLinesKeepsAnUnterminatedLastLine) {
    const string data = "one\r\ntwo\r\nthree";
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    string out;
    {
        LineWriter writer([&](std::string_view b) { out.append(b); });
        PrintBodyLines(input, writer);
    }
    EXPECT_EQ(out, "one\r\ntwo\r\nthree\r\n");
}

TEST(BodyLine, PrintBodyLinesAddsNothingForAnEmptyLastLine) {
    const string data("one\r\0", 5);
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    string out;
    {
        LineWriter writer([&](std::string_view b) { out.append(b); });
        PrintBodyLines(input, writer);
    }
    EXPECT_EQ(out, "one\r\n");
}

// ---------------------------------------------------------------------------
// The run-at-a-time paths against the byte-at-a-time definition.

using LineReader = bool (*)(BufferedInput&, DisplayLine&);

// Every call's result, line and input position, the source's seeks, until
// the text ends and two calls more.
struct Trace {
    std::vector<std::tuple<bool, string, std::uint64_t>> calls;
    std::uint32_t sourceSeeks = 0;
    bool operator==(const Trace& o) const {
        return calls == o.calls && sourceSeeks == o.sourceSeeks;
    }
};

Trace TraceLines(LineReader read, const string& data, std::uint32_t prefix,
                 std::uint32_t blockLimit) {
    MemorySource source(data.data(), data.size(), blockLimit);
    BufferedInput input(&source);
    if (prefix != 0) {
        string skip(prefix, '\0');
        input.Read(skip.data(), prefix);
    }
    Trace trace;
    DisplayLine line;
    int after = 0;
    // A NUL ends one text; the calls go on with the next until the input fails.
    for (int i = 0; i < 100000 && after < 3; ++i) {
        const bool ended = read(input, line);
        trace.calls.emplace_back(ended, string(line.View()), input.Position());
        if (input.Status() != BufferedInput::StatusOk) ++after;
    }
    trace.sourceSeeks = source.SeekCalls();
    return trace;
}

// Texts that put stop bytes, spaces and the width against every place a
// run can end: chunk edges, the width, the buffer edge.
std::vector<string> DifferentialTexts() {
    std::vector<string> texts = {
        Rep('x', 200) + "\r" + Rep('y', 77) + " z\r" + Rep('w', 79) + "\r",
        Words(30) + "\r\n" + Words(12) + "\n" + Words(9) + "\r",
        Rep(' ', 100) + "\r" + " " + Rep('a', 90) + " " + Rep('b', 5) + "\r",
        // LFs before and after the cut, runs of them longer than a line.
        Rep('a', 40) + "\n" + Rep('b', 20) + " \n\n" + Rep('c', 30) + "\r" + Rep('\n', 200) +
            Words(10) + "\r",
        "one\ntwo\nthree " + Rep('d', 70) + "\n" + Rep('e', 40) + "\r",
        // 0x01 in columns 1, 77, 78 and 79, in runs, after the cut.
        "\x01" + Rep('k', 76) + "\x01" + "tail\r" + Rep('m', 76) + "\x01\x01\r" + Rep('n', 77) +
            "\x01 x\r" + Rep('p', 30) + " \x01\x01\x01" + Rep('q', 50) + "\r",
        Rep('r', 10) + " " + Rep('\x01', 40) + "\r" + Rep('s', 70) + " \n\x01\n" + Rep('t', 20) +
            "\r",
        // NUL inside a run ends the text; the next starts after it.
        Rep('u', 20) + string(1, '\0') + Words(10) + string(1, '\0') + Rep('v', 100),
        // Every other byte value, one column each.
        [] {
            string all;
            for (int c = 2; c < 256; ++c) {
                if (c != 0x0A && c != 0x0D) all += static_cast<char>(c);
            }
            return all + all + "\r";
        }(),
        Rep('z', 64) + "\r" + Rep('z', 63) + "\r" + Rep('z', 65) + "\r" + Rep('z', 128) + " " +
            Rep('z', 16) + "\r",
        // Lines taken in one look of 80 bytes: spaces and stop bytes in
        // columns 77 to 80, a tab among the plain bytes, a space only in
        // column 2.
        Rep('a', 78) + " " + Rep('b', 78) + "  " + Rep('c', 76) + " \r" + Rep('d', 77) + " \r" +
            Rep('e', 10) + "\t" + Rep('e', 66) + " f\r" + Rep('g', 77) + "\n" + Rep('h', 78) +
            "\x01\r" + Rep('i', 76) + "\x01\r" + "i " + Rep('j', 90) + "\r" + Rep('k', 79) +
            string(1, '\0') + Rep('l', 77) + string(1, '\0'),
        // Kludge lines that end in column 76, 77, 78 and after, that hold a
        // second 0x01 or an LF, and that end the text.
        "\x01" + Rep('m', 74) + "\r\x01" + Rep('m', 75) + "\r\x01" + Rep('m', 76) + "\r\x01" +
            Rep('m', 77) + "\r\x01" + Rep('m', 90) + "\r\x01\x01\r\x01\r\x01" + Rep('n', 30) +
            "\x01" + Rep('n', 10) + "\r\x01" + Rep('o', 20) + "\n" + Rep('o', 20) + "\r\x01 " +
            Rep('p', 60) + " q\r\x01" + Rep('r', 40) + string(1, '\0') + "\x01" + string(1, '\0'),
    };
    // Seeded texts over an alphabet rich in stop bytes and spaces.
    std::mt19937 random(1996);
    const string rare("\0\x01\n\r    ", 8);  // the stop bytes, and spaces
    const string common = "abcdefghijklmnopqrstuvwxyz \t\x8d\xff";
    for (int t = 0; t < 8; ++t) {
        string text;
        const std::uint32_t rareEvery = 2 + t * 11;  // from dense to sparse
        while (text.size() < 9000) {
            const std::uint32_t r = random();
            text += r % rareEvery == 0 ? rare[r / rareEvery % rare.size()]
                                       : common[r / rareEvery % common.size()];
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(BodyLinePaths, RunsGiveWhatTheByteAtATimeDefinitionGives) {
    const std::vector<std::pair<const char*, LineReader>> paths = {
        {"ReadBodyLine", ReadBodyLine}, {"Portable", body_line::Portable}};
    const std::uint32_t prefixes[] = {0,         1,         15,       16,         17,
                                      63,        64,        65,       4096 - 100, 4096 - 79,
                                      4096 - 64, 4096 - 17, 4096 - 1, 4096,       4097};
    const std::uint32_t blocks[] = {0, 1, 7, 64, 4095};
    const std::vector<string> texts = DifferentialTexts();
    for (std::size_t t = 0; t < texts.size(); ++t) {
        for (const std::uint32_t prefix : prefixes) {
            const string data = Rep('#', prefix) + texts[t];
            for (const std::uint32_t block : blocks) {
                const Trace expected = TraceLines(body_line::ByteAtATime, data, prefix, block);
                for (const auto& [name, read] : paths) {
                    EXPECT_TRUE(TraceLines(read, data, prefix, block) == expected)
                        << name << ", text " << t << ", at " << prefix << ", block " << block;
                }
            }
        }
    }
}

// What PrintBodyLines prints, taken from the byte-at-a-time definition: each
// line and CR LF, up to the end of the text, the last line only when it holds
// characters.
string PrintedByTheDefinition(const string& data, std::uint32_t prefix) {
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    input.Seek(prefix);
    string out;
    DisplayLine line;
    for (;;) {
        const bool ended = body_line::ByteAtATime(input, line);
        if (!ended || line.length != 0) out += string(line.View()) + "\r\n";
        if (ended) return out;
    }
}

// PrintBodyLines reads lines straight into the output block where it has
// room for a whole line buffer; the output is the same whatever the room
// left in the block when a line comes, and whatever the source's blocks.
TEST(BodyLinePaths, PrintBodyLinesGivesTheLinesOfTheDefinition) {
    const std::size_t rooms[] = {1, 7, 81, 82, 83, 84, 161, 4096, 65536};
    const std::uint32_t blocks[] = {0, 7, 4095};
    const std::vector<string> texts = DifferentialTexts();
    for (std::size_t t = 0; t < texts.size(); ++t) {
        for (const std::uint32_t prefix : {0u, 4096u - 79u, 4096u - 1u}) {
            const string data = Rep('#', prefix) + texts[t];
            const string expected = PrintedByTheDefinition(data, prefix);
            for (const std::uint32_t block : blocks) {
                for (const std::size_t room : rooms) {
                    MemorySource source(data.data(), data.size(), block);
                    BufferedInput input(&source);
                    input.Seek(prefix);
                    string out;
                    {
                        LineWriter writer([&](std::string_view b) { out.append(b); }, room);
                        PrintBodyLines(input, writer);
                    }
                    EXPECT_EQ(out, expected) << "text " << t << ", at " << prefix << ", block "
                                             << block << ", room " << room;
                }
            }
        }
    }
}

// The cases of the table above through the run paths, at the same offsets.
TEST(BodyLinePaths, PortablePathGivesTheDisplayLines) {
    for (const Case& c : Cases()) {
        for (const std::uint32_t prefix : {0u, 4096u - 75u, 4096u - 30u, 4095u}) {
            const string data = Rep('#', prefix) + c.text;
            EXPECT_TRUE(TraceLines(body_line::Portable, data, prefix, 0) ==
                        TraceLines(body_line::ByteAtATime, data, prefix, 0))
                << c.name << " at " << prefix;
        }
    }
}

// ---------------------------------------------------------------------------
// Columns counted in UTF-8 characters.

// The lines of a text read by ReadBodyLineInCharacters, placed after prefix
// filler bytes, up to the first true.
std::vector<Result> ReadCharacterLines(const string& text, std::uint32_t prefix,
                                       std::uint32_t blockLimit) {
    const string data = Rep('#', prefix) + text;
    MemorySource source(data.data(), data.size(), blockLimit);
    BufferedInput input(&source);
    input.Seek(prefix);
    std::vector<Result> results;
    CharacterLine line;
    for (int i = 0; i < 1000; ++i) {
        const bool ended = ReadBodyLineInCharacters(input, line);
        results.push_back({string(line.View()), ended});
        if (ended) break;
    }
    EXPECT_TRUE(ReadBodyLineInCharacters(input, line)) << "call after the end";
    return results;
}

string Times(const string& s, int n) {
    string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(BodyLineInCharacters, WrapsAtSeventyEightCharacters) {
    const string ya = "я";           // two bytes
    const string euro = "\u20AC";    // three bytes
    const string smile = "\U0001F600";  // four bytes
    // Ten words of nine Cyrillic letters, each followed by a space.
    string words;
    for (int i = 0; i < 10; ++i) words += Times(ya, 9) + " ";
    const struct {
        const char* name;
        string text;
        std::vector<Result> expected;
    } cases[] = {
        {"CyrillicWordsWrapAtTheLastSpace",
         words + "\r",
         {{Times(Times(ya, 9) + " ", 6) + Times(ya, 9), false},
          {Times(Times(ya, 9) + " ", 3), false},
          {"", true}}},
        {"CyrillicWithoutSpaceCutAfterWholeLetters",
         Times(ya, 200) + "\r",
         {{Times(ya, 78), false}, {Times(ya, 78), false}, {Times(ya, 44), false}, {"", true}}},
        {"SeventyEightLettersThenCr",
         Times(ya, 78) + "\r",
         {{Times(ya, 78), false}, {"", false}, {"", true}}},
        {"ThreeAndFourByteCharacters",
         Times(euro, 77) + smile + smile + "\r",
         {{Times(euro, 77) + smile, false}, {smile, false}, {"", true}}},
        {"KludgeAndAsciiAsBytes",
         "\x01" "CHRS: UTF-8 4\r" + Rep('x', 40) + " " + Times(ya, 40) + "\r",
         {{"^ACHRS: UTF-8 4", false}, {Rep('x', 40), false}, {Times(ya, 40), false},
          {"", true}}},
        // A byte that begins no character, and a sequence cut short, are one
        // column each, as each shows as one U+FFFD.
        {"StrayContinuationBytesOneColumnEach",
         Rep('\x80', 80) + "\r",
         {{Rep('\x80', 78), false}, {Rep('\x80', 2), false}, {"", true}}},
        {"SequenceCutShortByASpace",
         "\xD1 " + Times(ya, 76) + "z\r",
         {{"\xD1", false}, {Times(ya, 76) + "z", false}, {"", true}}},
        {"EndOfFileInsideACharacter", Times(ya, 3) + "\xD1", {{Times(ya, 3) + "\xD1", true}}},
    };
    for (const auto& c : cases) {
        for (const std::uint32_t prefix : {0u, 4096u - 100u, 4095u}) {
            for (const std::uint32_t block : {0u, 1u, 7u}) {
                EXPECT_EQ(ReadCharacterLines(c.text, prefix, block), c.expected)
                    << c.name << " at " << prefix << ", block " << block;
            }
        }
    }
}

// On ASCII text a character is a byte: the lines, the input's positions and
// the source's seeks are those of the definition.
bool CharactersAsDisplayLine(BufferedInput& input, DisplayLine& line) {
    CharacterLine wide;
    const bool ended = ReadBodyLineInCharacters(input, wide);
    EXPECT_LE(wide.length, sizeof line.text);
    line.length = std::min<std::uint32_t>(wide.length, sizeof line.text);
    std::memcpy(line.text, wide.text, line.length);
    return ended;
}

TEST(BodyLineInCharacters, OnAsciiTextGivesWhatTheDefinitionGives) {
    for (string text : DifferentialTexts()) {
        for (char& c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) c = 'h';
        }
        for (const std::uint32_t prefix : {0u, 63u, 4096u - 79u, 4095u}) {
            const string data = Rep('#', prefix) + text;
            for (const std::uint32_t block : {0u, 7u}) {
                EXPECT_TRUE(TraceLines(CharactersAsDisplayLine, data, prefix, block) ==
                            TraceLines(body_line::ByteAtATime, data, prefix, block))
                    << "at " << prefix << ", block " << block;
            }
        }
    }
}

TEST(BodyLineInCharacters, PrintBodyLinesCountsCharactersWhenAsked) {
    const string text = Times("ж", 100) + "\r" + string(1, '\0');
    string bytes, characters;
    for (auto [columns, out] : {std::pair{BodyColumns::Bytes, &bytes},
                                std::pair{BodyColumns::Utf8Characters, &characters}}) {
        MemorySource source(text.data(), text.size());
        BufferedInput input(&source);
        LineWriter writer([out = out](std::string_view b) { out->append(b); });
        PrintBodyLines(input, writer, columns);
    }
    EXPECT_EQ(bytes, Times("ж", 39) + "\r\n" + Times("ж", 39) + "\r\n" + Times("ж", 22) + "\r\n");
    EXPECT_EQ(characters, Times("ж", 78) + "\r\n" + Times("ж", 22) + "\r\n");
}

}  // namespace
}  // namespace fidonet
