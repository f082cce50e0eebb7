#include "fidonet/common/body_line.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace fidonet
