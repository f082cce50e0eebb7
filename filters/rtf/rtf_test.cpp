// The RTF filter driven through its four exports over a memory host.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "filters/testkit/memory_host.h"
#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_test_support.h"
#include "filters/rtf/rtf_reference.h"

namespace {

using lexivo::testkit::Conversion;
using lexivo::testkit::MemoryHost;

// Input blocks of the sizes given in turn, the last one repeated.
Conversion run(const std::string& doc, std::uint32_t room = lexivo::StreamBlockSize,
               std::vector<std::uint32_t> blocks = {}) {
    MemoryHost host(doc);
    host.readSizes = std::move(blocks);
    host.repeatLastReadSize = true;
    Conversion c = lexivo::testkit::convert(host, {room});
    EXPECT_EQ(c.createResult, 0u);
    EXPECT_EQ(c.readResult, 0u);
    EXPECT_EQ(c.closeResult, 0u);
    EXPECT_FALSE(c.contractBroken);
    EXPECT_FALSE(host.endedEarly());
    EXPECT_EQ(host.sizeCalls, 0u) << "the filter only reads";
    EXPECT_TRUE(host.seeks.empty()) << "the filter only reads";
    EXPECT_EQ(host.badReadRequests, 0u);
    EXPECT_EQ(host.record.FilterState, nullptr);
    return c;
}

std::string convertText(const std::string& doc) { return run(doc).text; }

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Shows each case's name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Documents : public ::testing::TestWithParam<Case> {};

TEST_P(Documents, GiveTheirText) {
    const Case& c = GetParam();
    EXPECT_EQ(convertText(c.input), c.expected) << c.name;
    EXPECT_EQ(run(c.input, 1, {1}).text, c.expected) << c.name << ", one byte at a time";
}

const std::string thirtyLetters(30, 'q');

INSTANTIATE_TEST_SUITE_P(
    Rtf, Documents,
    ::testing::Values(
        Case{"FontTableDiscarded", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 Hello\par World})",
             "Hello\rWorld"},
        Case{"ParBeforeCrLf", "{\\rtf1 a\\par\r\nb}", "a\rb"},
        Case{"LineWord", "a\\line b", "a\rb"}, Case{"BackslashLineFeed", "a\\\nb", "a\rb"},
        Case{"BackslashCarriageReturnLineFeed", "a\\\r\nb", "a\rb"},
        Case{"SourceLineBreaksDropped", "one\r\ntwo\nthree\rfour", "onetwothreefour"},
        Case{"TabAndQuotes", "\\tab x\\ldblquote y\\rdblquote}", "\tx\"y\""},
        Case{"EscapedSymbols", "\\\\ \\{ \\}", "\\ { }"},
        Case{"HexEscapeLower", "caf\\'e9", "caf\xe9"}, Case{"HexEscapeUpper", "\\'E9!", "\xe9!"},
        Case{"HexEscapeAnyDigits", "\\'zz", "S"},  // 35 * 16 + 35 = 595, low 8 bits 83
        Case{"HexEscapeSkipsLineBreak", "\\'4\r\n1", "A"},
        Case{"HexEscapeDroppedWhenDiscarding", "{\\fonttbl \\'41}b", "b"},
        Case{"HexEscapeLeftOpenIntoDiscarding", "\\'\\pict\\'41", ""},
        Case{"HexEscapeRepeated", "\\'\\'41", "A"},
        Case{"HexEscapeAroundSymbol", "\\'\\\\41", "\\A"},
        Case{"HexEscapeAcrossGroup", "\\'4{x}1", "xA"}, Case{"UnicodeFallback", "\\u1234?", "?"},
        Case{"UnknownDestination", "{\\*\\generator Tool 1.0;}after", "after"},
        Case{"StarThenKnownWord", "{\\*\\par}", "\r"},
        Case{"StarThenKnownWordKeepsGroup", "{\\*\\par x}y", "\rxy"},
        Case{"BinaryRunInPlainGroup", "a{\\bin4 {}\\x b}c", "a{}\\x bc"},
        Case{"BinaryRunInDiscardedGroup", "{\\pict\\bin4 {}\\x}after", "after"},
        Case{"BinaryBraceDoesNotCloseGroup", "{\\pict\\bin2 }x}after", "after"},
        Case{"BinaryBraceInPlainGroup", "{\\bin1 }}x", "}x"},
        Case{"BinZeroStartsNoRun", "\\bin0 {\\fonttbl x}y", "y"},
        Case{"BinWithoutParameter", "\\bin {\\fonttbl x}y", "y"},
        Case{"BinNegative", "\\bin-3 {\\fonttbl x}y", "y"},
        Case{"LongWordIsUnknown", "\\" + thirtyLetters + "par x", "x"},
        Case{"LongWordParameterConsumed", "\\" + thirtyLetters + "12 x", "x"},
        Case{"ParameterKeeps19Digits", "\\bin0000000000000000002555 }{\\par x", "}{\rx"},
        Case{"HugeParameterIsHeld", "\\bin99999999999999999999 }{\\par", "}{\\par"},
        Case{"NegativeParameter", "\\li-720\\fi-360 x", "x"},
        Case{"UpperCaseWordUnknown", "a\\PAR b", "ab"},
        Case{"ControlSymbolKeepsSpace", "\\{ x", "{ x"},
        Case{"UnknownSymbolDropped", "a\\~b\\-c", "abc"}, Case{"EmptyDocument", "", ""},
        Case{"EndsAfterPar", "a\\par", "a"}, Case{"EndsInsideEscape", "a\\'4", "a"},
        Case{"UnmatchedClose", "}a}b", "ab"},
        Case{"UnmatchedCloseKeepsDiscarding", "x\\pict a}b", "x"},
        Case{"NestedInfoDiscarded", "{\\info{\\title T}{\\author A}}Body", "Body"},
        Case{"GroupRestoresText", "{\\header H}{\\footnote F}B", "B"},
        Case{"PrivateWithDigitIsAWord", "{\\*\\private1 x}y", "y"},
        Case{"BytesAbove127Pass", "\xe4\xf6\xfc", "\xe4\xf6\xfc"}));

// --- Inputs split anywhere give the same text -------------------------------

// Random documents: random bytes mixed with fragments of RTF syntax.
std::string randomDocument(std::mt19937& rng, std::size_t pieces) {
    static const char* const fragments[] = {"{",          "}",       "\\",
                                            "\\par ",     "\\par",   "\\'e9",
                                            "\\'",        "\\bin",   "\\bin3 ",
                                            "\\bin1 ",    "\\*",     "\\*\\foo ",
                                            "\\fonttbl",  "\\pict ", "\\u8217?",
                                            "\\-",        "12",      "-",
                                            " ",          "\r\n",    "\n",
                                            "\\tab",      "\\line ", "\\{",
                                            "\\}",        "\\\\",    "Hello ",
                                            "world",      "\\fs20 ", "\\f0",
                                            "{\\*\\par}", "\\info",  "99999999999999999999999"};
    std::uniform_int_distribution<int> choice(0, 3);
    std::uniform_int_distribution<std::size_t> fragment(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string doc;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (choice(rng) == 0) {
            doc.push_back(static_cast<char>(byte(rng)));
        } else {
            doc += fragments[fragment(rng)];
        }
    }
    return doc;
}

TEST(RtfChunking, OutputDoesNotDependOnBlockOrRoomSizes) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::uint32_t> smallBlock(1, 13);
    std::uniform_int_distribution<std::uint32_t> smallRoom(1, 9);
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng, 1 + round % 97 * 3);
        const std::string whole = run(doc).text;

        EXPECT_EQ(run(doc, 1).text, whole) << "one byte of room, doc " << round;
        EXPECT_EQ(run(doc, lexivo::StreamBlockSize, {1}).text, whole)
            << "one-byte blocks, doc " << round;

        std::vector<std::uint32_t> blocks;
        for (int k = 0; k < 40; ++k) {
            blocks.push_back(smallBlock(rng));
        }
        EXPECT_EQ(run(doc, 1, blocks).text, whole) << "odd blocks, one byte of room, doc " << round;
        EXPECT_EQ(run(doc, smallRoom(rng), blocks).text, whole)
            << "odd blocks and room, doc " << round;
    }
}

// --- The fast scanner against the state tables read byte by byte ----------

// Words, parameters and runs of every length around the fast scanner's
// limits (16 letters or parameter bytes, windows of 32 and 64 bytes), put at
// every offset from a window's start.
std::string tokenDocument(std::mt19937& rng, std::size_t pieces) {
    static const char* const words[] = {
        "par", "pard", "line", "tab",          "bin", "pict", "fonttbl", "ldblquote", "rdblquote",
        "xe",  "u",    "f",    "outlinelevel", "*",   "'",    "{",       "}",         "\\",
        "\n",  "\r",   "~",    "\xe9"};
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string doc;
    for (std::size_t i = 0; i < pieces; ++i) {
        switch (kind(rng)) {
        case 0:
            doc += "\\" + std::string(static_cast<std::size_t>(count(rng)), 'q');
            break;
        case 1:
            doc += std::string(static_cast<std::size_t>(count(rng)), '7');
            break;
        case 2:
            doc += std::string(static_cast<std::size_t>(count(rng)), 'x');
            break;
        case 3:
            doc += "\\bin" + std::to_string(count(rng) % 5) + (count(rng) % 2 ? " " : "\\");
            break;
        case 4:
            doc.push_back(static_cast<char>(byte(rng)));
            break;
        case 5:
            doc += count(rng) % 2 ? "{" : "}";
            break;
        case 6:
            doc += "\\'" + std::string(1, static_cast<char>(byte(rng))) + "e";
            break;
        default:
            doc += "\\";
            doc += words[word(rng)];
            if (count(rng) % 3 == 0) doc += "-" + std::to_string(count(rng) * 997);
            doc += std::string_view(" \\\r\n-\0", 6)[static_cast<std::size_t>(count(rng) % 6)];
            break;
        }
    }
    return doc;
}

using lexivo::rtf::test::withEachWindowCode;

TEST(RtfReference, FastScannerAgreesWithTheStateTables) {
    withEachWindowCode([] {
        std::mt19937 rng(15);
        for (int round = 0; round < 200; ++round) {
            const std::string doc = round % 2 ? tokenDocument(rng, 50 + round * 20)
                                              : randomDocument(rng, 50 + round * 20);
            const std::string expected = lexivo::rtf::referenceText(doc);
            EXPECT_EQ(run(doc).text, expected) << "doc " << round;
            EXPECT_EQ(run(doc, 100, {61}).text, expected) << "small room and blocks, doc " << round;
        }
    });
}

TEST(RtfReference, TokensAtEveryOffsetAgreeWithTheStateTables) {
    // Each token put after 0 to 99 bytes of text, so that it starts, and
    // ends, at every place of the fast scanner's windows and near the end
    // of the input, with room of every size around it.
    const std::string tokens[] = {
        "\\par ", "\\par}", "\\line\\tab x", "\\fi-360 ", "\\li0\\fi0 ", "{\\b b}", "\\'e9", "\\'e",
        "\\bin2 {}", "\\bin1\\x", "{\\*\\foo x}y", "{\\fonttbl f}z",
        "\\" + std::string(15, 'a') + " ", "\\" + std::string(16, 'a') + "7 ",
        "\\" + std::string(31, 'p') + " ", "\\f" + std::string(15, '1') + " ",
        "\\f" + std::string(16, '2') + "x", "\\\\\\{\\}", "\\\r\n", "\\ldblquote\\rdblquote",
        // Groups closed in runs, a line break after them, and a
        // group that opens with a word; an escape that the closing
        // braces take up again as its digits.
        "{{{\\b x}}}\r\n{\\par}\n}", "\\'{{}}}\n4{\\'{}\r}}a", "{\\tab}}\\{\\tab\n{{\\'e9}}",
        "{a}{b}}\n{\\'{}{}x}{c",
        // Known words of eight letters and unknown ones of nine, either side
        // of the short-word lookup, and a word with a parameter at the end
        // of a window.
        "{\\footnote n}x", "{\\keywords k}\\keywordsx y", "\\colortbl\\footnotes z",
        "{\\stylesheet s}\\outlinelevel2 \\sa180 t",
        // Text right after a parameter, with no delimiter between them.
        "\\li0x\\fi-36y  \\tab1z\\par-", "\\sa180\\tab2\\-\\'e",
        // Groups nested past the nodes the state block holds, and back,
        // with a discarded group and an escape on either side of the edge.
        std::string(31, '{') + "{\\'e9{\\fonttbl f{{x}}}y{\\b b}" + std::string(40, '}') + "z",
        std::string(40, '{') + "{\\info i}a\\'{" + std::string(12, '}') + "b}}\\'e" +
            std::string(30, '}') + "c"};
    withEachWindowCode([&] {
        for (const std::string& token : tokens) {
            for (std::size_t before = 0; before < 200; ++before) {
                const char filler = before % 2 ? 't' : '.';
                const std::string doc =
                    std::string(before / 2, filler) + token + std::string(70, filler) + token;
                const std::string expected = lexivo::rtf::referenceText(doc);
                EXPECT_EQ(run(doc).text, expected) << token << " after " << before;
                EXPECT_EQ(run(doc, 17 + static_cast<std::uint32_t>(before)).text, expected)
                    << token << " after " << before << ", small room";
            }
        }
    });
}

// Markup that changes the state inside a window, in long runs, so that the
// windows that settle their tokens from bit masks meet each fragment at every
// offset and beside every other: backslash runs, "\*" before unknown and
// known words and symbols, discarded groups that end with text right after
// them, escapes whose digits are braces or backslashes or lie past the
// window, binary runs in plain and discarded groups, groups that give an
// escape back, and nesting past the pool of group nodes.
std::string stateDocument(std::mt19937& rng, std::size_t pieces) {
    static const char* const fragments[] = {R"(\\)",
                                            R"(\\\)",
                                            R"(\\\\x)",
                                            R"(\\\par )",
                                            R"({\*\fldinst x}y)",
                                            R"(\*\par )",
                                            R"(\*\{)",
                                            R"(\*\'41)",
                                            R"(\*{\b}\zz z)",
                                            R"({\*\*\foo f})",
                                            R"({\fonttbl{\f0 a;}}b)",
                                            R"({\info\'{}}c)",
                                            R"({\pict\'}d}e)",
                                            R"({\pict \bin3 }}}}f)",
                                            R"(\bin2 \\)",
                                            R"(\'{})",
                                            R"(\'4}1)",
                                            R"(\'\\)",
                                            R"(\'e9)",
                                            "\\'\r\n41",
                                            R"(\'{\b x}9)",
                                            R"({\'{}}g)",
                                            R"(\par\line\tab)",
                                            R"(\ldblquote q\rdblquote )",
                                            "{",
                                            "}",
                                            "{{{{",
                                            "}}}}",
                                            R"(\\{)",
                                            R"(\{\})",
                                            R"(\footnote )",
                                            R"(\headery0 h)",
                                            R"(\li-360x)",
                                            R"(\fs24\b0 )",
                                            "text ",
                                            "\\\\\r\n",
                                            "\\\\\\\r\n",
                                            "\\\\\\\n",
                                            R"(\~\-\_)",
                                            R"(\u8217?)"};
    std::uniform_int_distribution<std::size_t> fragment(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> filler(0, 12);
    std::string doc;
    for (std::size_t i = 0; i < pieces; ++i) {
        doc += fragments[fragment(rng)];
        doc += std::string(static_cast<std::size_t>(filler(rng)), 'a' + static_cast<char>(i % 3));
    }
    return doc;
}

TEST(RtfReference, StateChangesInsideWindowsAgreeWithTheStateTables) {
    withEachWindowCode([] {
        std::mt19937 rng(4015);
        std::uniform_int_distribution<std::uint32_t> room(1, 300);
        std::uniform_int_distribution<std::uint32_t> block(1, 400);
        for (int round = 0; round < 150; ++round) {
            const std::string doc = stateDocument(rng, 20 + static_cast<std::size_t>(round) * 8);
            const std::string expected = lexivo::rtf::referenceText(doc);
            EXPECT_EQ(run(doc).text, expected) << "doc " << round;
            EXPECT_EQ(run(doc, room(rng), {block(rng), block(rng), block(rng)}).text, expected)
                << "odd room and blocks, doc " << round;
        }
    });
}

TEST(RtfChunking, EveryCallBeforeTheEndProducesAByte) {
    const std::string doc = "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\info{\\title x}}a\\par b\\'e9}";
    MemoryHost host(doc);
    host.readSizes = {3};
    Conversion c = lexivo::testkit::convert(host, {1});
    EXPECT_EQ(c.text, "a\rb\xe9");
    EXPECT_EQ(c.calls, c.text.size() + 1);  // one byte per call, then the end
}

TEST(RtfChunking, DocumentsLargerThanOneBlock) {
    // Groups, words and escapes straddle the 65,536-byte block boundaries.
    std::mt19937 rng(7);
    std::string doc = "{\\rtf1";
    while (doc.size() < 3 * lexivo::StreamBlockSize + 1234) {
        doc += randomDocument(rng, 50);
        doc += "{\\b bold} plain \\'e9\\par\r\n{\\pict\\bin5 }}}}}}";
    }
    const std::string whole = run(doc).text;
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(run(doc, 4096, {65535, 1, 7, 65536}).text, whole);
    EXPECT_EQ(run(doc, 777, {40000}).text, whole);
}

TEST(RtfChunking, DiscardedDocumentNeedsOnlyOneCall) {
    std::string doc = "{\\pict ";
    doc.append(5 * lexivo::StreamBlockSize, 'f');
    doc += "}";
    Conversion c = run(doc);
    EXPECT_EQ(c.text, "");
    EXPECT_EQ(c.calls, 1u);
}

// --- Records without a conversion -------------------------------------------

TEST(RtfRecord, ZeroedRecordReadsNothing) {
    MemoryHost host("x", 1);
    std::uint8_t area[16];
    std::uint32_t produced = 99;
    EXPECT_EQ(ReadFilteredStream(&host.record, area, sizeof(area), &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
    EXPECT_EQ(host.readCalls, 0u);
}

TEST(RtfRecord, ClosedRecordReadsNothing) {
    MemoryHost host("abc", 3);
    ASSERT_EQ(CreateFilteredStream(&host.record), 0u);
    EXPECT_NE(host.record.FilterState, nullptr);
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
    EXPECT_EQ(host.record.FilterState, nullptr);
    std::uint8_t area[16];
    std::uint32_t produced = 99;
    EXPECT_EQ(ReadFilteredStream(&host.record, area, sizeof(area), &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
}

TEST(RtfRecord, FinishedStreamKeepsEnding) {
    MemoryHost host("ab", 2);
    ASSERT_EQ(CreateFilteredStream(&host.record), 0u);
    std::uint8_t area[16];
    std::uint32_t produced = 0;
    ASSERT_EQ(ReadFilteredStream(&host.record, area, sizeof(area), &produced), 0u);
    EXPECT_EQ(produced, 2u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ReadFilteredStream(&host.record, area, sizeof(area), &produced), 0u);
        EXPECT_EQ(produced, 0u);
    }
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
}

TEST(RtfRecord, CloseFreesOpenGroups) {
    // Left open: the sanitizer build reports any node that is not freed.
    const std::string doc = "{{{{\\fonttbl{{";
    MemoryHost host(doc);
    Conversion c = lexivo::testkit::convert(host, {64});
    EXPECT_EQ(c.text, "");
    EXPECT_EQ(c.closeResult, 0u);
    EXPECT_EQ(host.record.FilterState, nullptr);
}

TEST(RtfExtensions, AnnouncesRtfOnly) {
    const char* list = GetFilterExtensions();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list, 5), std::string("RTF\0\0", 5));
}

// --- Host callback failures --------------------------------------------------

TEST(RtfSourceErrors, ReadErrorIsPassedOnWithEarlierText) {
    const std::string doc = "hello world";
    MemoryHost host(doc);
    host.readSizes = {5};
    host.failReadAt = 2;
    host.failReadCode = 5;
    ASSERT_EQ(CreateFilteredStream(&host.record), 0u);
    std::uint8_t area[64];
    std::uint32_t produced = 0;
    EXPECT_EQ(ReadFilteredStream(&host.record, area, sizeof(area), &produced), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), produced), "hello");
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
}

TEST(RtfSourceErrors, FirstReadErrorProducesNothing) {
    MemoryHost host("abc", 3);
    host.failReadAt = 1;
    host.failReadCode = 1117;
    ASSERT_EQ(CreateFilteredStream(&host.record), 0u);
    std::uint8_t area[8];
    std::uint32_t produced = 42;
    EXPECT_EQ(ReadFilteredStream(&host.record, area, sizeof(area), &produced), 1117u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
}

// --- Memory running out ------------------------------------------------------

class RtfMemory : public ::testing::Test {
  protected:
    static inline int allocationsLeft = -1;  // -1: unlimited
    static inline int failing = 0;           // allocations refused so far

    static inline int made = 0;  // allocations granted so far

    static void* limitedAllocate(std::size_t size) {
        if (allocationsLeft == 0) {
            failing += 1;
            return nullptr;
        }
        if (allocationsLeft > 0) {
            allocationsLeft -= 1;
        }
        made += 1;
        return std::malloc(size);
    }

    void SetUp() override {
        saved_ = lexivo::rtf::memoryHooks();
        lexivo::rtf::memoryHooks().allocate = &limitedAllocate;
        allocationsLeft = -1;
        failing = 0;
        made = 0;
    }
    void TearDown() override { lexivo::rtf::memoryHooks() = saved_; }

    lexivo::rtf::MemoryHooks saved_{};
};

TEST_F(RtfMemory, NoStateGivesANonzeroCodeAndNoState) {
    allocationsLeft = 0;
    MemoryHost host("abc", 3);
    host.record.FilterState = &host;  // whatever the host left there
    EXPECT_EQ(CreateFilteredStream(&host.record), 14u);
    EXPECT_EQ(host.record.FilterState, nullptr);
    std::uint8_t area[8];
    std::uint32_t produced = 1;
    EXPECT_EQ(ReadFilteredStream(&host.record, area, sizeof(area), &produced), 87u);
    EXPECT_EQ(produced, 0u);
}

TEST_F(RtfMemory, LostGroupSkipsOneRestore) {
    // The state and the outer group's node are allocated; the inner group's
    // node is refused. Its closing brace only lowers the lost count, so the
    // font table's discarding lasts until the outer group closes.
    allocationsLeft = 2;
    const std::string doc = "{a{\\fonttbl x}y}z";
    MemoryHost host(doc);
    Conversion c = lexivo::testkit::convert(host, {64});
    EXPECT_EQ(c.createResult, 0u);
    EXPECT_EQ(c.text, "az");
    EXPECT_EQ(failing, 1);
}

TEST_F(RtfMemory, SiblingGroupsReuseOneNode) {
    // One node is kept back when a group closes: {a}, {\b b}, {c and {e}
    // use the first node or the one {d} left; {{{f}}} needs two more. The
    // sanitizer build checks that Close frees what is kept.
    const std::string doc = "{a}{\\b b}{c{d}}{e}{{{f}}}";
    MemoryHost host(doc);
    Conversion c = lexivo::testkit::convert(host, {64});
    EXPECT_EQ(c.text, "abcdef");
    EXPECT_EQ(made, 1 + 4);  // the state and four nodes
}

TEST_F(RtfMemory, CloseWorksOffLostGroups) {
    allocationsLeft = 3;
    const std::string doc = "{{{{{x";
    MemoryHost host(doc);
    Conversion c = lexivo::testkit::convert(host, {64});
    EXPECT_EQ(c.text, "x");
    EXPECT_EQ(c.closeResult, 0u);
    EXPECT_EQ(host.record.FilterState, nullptr);
}

TEST_F(RtfMemory, WindowsAllocateAndLoseGroupsAsTheByteLoopDoes) {
    // Long documents, so that the windows take them: groups nested past the
    // pool, sibling groups that reuse the kept node, and allocations that
    // fail on the way. With one byte of room no window runs, so the byte loop
    // gives the text, and the allocations, to compare with.
    std::mt19937 rng(33);
    for (int round = 0; round < 40; ++round) {
        std::string doc;
        while (doc.size() < 3000) {
            doc += std::string(1 + rng() % 40, '{');
            doc += rng() % 3 == 0 ? "\\fonttbl f" : "t\\par x";
            doc += rng() % 2 ? "{a}{\\b b}" : "}{c}";
            doc += std::string(1 + rng() % 40, '}');
            doc += "\\'e9 text\r\n";
        }
        const int limit = round % 4 == 0 ? -1 : round * 3;
        withEachWindowCode([&] {
            allocationsLeft = limit;
            made = 0;
            failing = 0;
            const std::string byWindows = run(doc).text;
            const int windowsMade = made, windowsFailing = failing;
            allocationsLeft = limit;
            made = 0;
            failing = 0;
            EXPECT_EQ(byWindows, run(doc, 1).text) << "doc " << round;
            EXPECT_EQ(windowsMade, made) << "doc " << round;
            EXPECT_EQ(windowsFailing, failing) << "doc " << round;
        });
    }
}

// --- Control-word table and presence table -----------------------------------

TEST(RtfWords, HashSlots) {
    EXPECT_EQ(lexivo::rtf::wordHash("abc"), 1366u);
    EXPECT_EQ(lexivo::rtf::wordHash("par"), 1512u);
    EXPECT_EQ(lexivo::rtf::wordHash(""), 0u);
    // Bytes from 128 on count as negative values.
    EXPECT_EQ(lexivo::rtf::wordHash("\xC8"), 3985u);
}

TEST(RtfWords, EveryRowIsFoundAndNothingElse) {
    MemoryHost host("", 0);
    ASSERT_EQ(CreateFilteredStream(&host.record), 0u);  // fills the presence table
    ASSERT_TRUE(lexivo::rtf::presenceReady);
    int skipRows = 0;
    for (const lexivo::rtf::ControlWord& row : lexivo::rtf::controlWords) {
        EXPECT_EQ(lexivo::rtf::wordPresence[lexivo::rtf::wordHash(row.name)], 1) << row.name;
        EXPECT_EQ(lexivo::rtf::findControlWord(row.name), &row) << row.name;
        skipRows += row.kind == lexivo::rtf::SkipGroup ? 1 : 0;
    }
    EXPECT_EQ(skipRows, 33);
    for (const char* word : {"PAR", "pa", "pars", "", "a", "zz", "~", "\x01", "\xff", "private"}) {
        EXPECT_EQ(lexivo::rtf::findControlWord(word), nullptr) << word;
    }
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
}

}  // namespace
