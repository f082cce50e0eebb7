// The parts of the HTML filter's UTF-8 reading: the page's character set,
// the decoder of its bytes, and the text of character references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "filters/html/html_unicode.h"
#include "filters/testkit/utf8_check.h"

namespace lexivo::html::unicode {
namespace {

// Checks three stages of the UTF-8 reading as plain byte-to-text functions: picking a page's
// character set, decoding its bytes, and expanding character references. Most checks are rows of a
// case table, which a parameterized suite turns into one named test each. Small helpers wrap the
// pointer-and-length interfaces so that a test can compare whole strings. The decoder ones start a
// fresh decoder, feed it until the input is used up, then finish it, since an unfinished sequence
// shows only at the end. Further tests compare two ways of decoding the same bytes, in different
// blocks or with the wide check on and off.
const std::uint8_t* bytesOf(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// ---------------------------------------------------------------------------
// The page's character set

struct SniffCase {
    const char* name;
    // A std::string rather than a const char*, so that a head can hold the zero bytes of UTF-16.
    std::string head;
    Charset charset;
    // 0 where the page has no byte order mark, also when a meta tag names the set.
    unsigned bomLength;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SniffCase. A failure then shows the case's name instead of a dump of the struct's bytes.
void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }

class Sniff : public ::testing::TestWithParam<SniffCase> {};

TEST_P(Sniff, FindsTheSet) {
    const SniffCase& c = GetParam();
    const PageCharset found = sniffCharset(bytesOf(c.head), c.head.size());
    EXPECT_EQ(found.charset, c.charset);
    EXPECT_EQ(found.bomLength, c.bomLength);
}

// Heads with zero bytes pass their length, as a bare literal would end at the first zero. The
// sizes around the prescan are exact: 1024 blanks put the meta tag just past its end, while 2 +
// 1021 bytes leave room for only the first byte of the last character. That cut still counts as
// UTF-8, whereas a character cut by the end of the page itself does not.
const SniffCase sniffCases[] = {
    {"NothingIsWindows1252", "<p>text", Windows1252, 0},
    {"EmptyPage", "", Windows1252, 0},
    {"Utf8Mark", "\xEF\xBB\xBF<meta charset=koi8-r>", Utf8, 3},
    {"Utf16LittleEndianMark", std::string("\xFF\xFE<\0", 4), Utf16Le, 2},
    {"Utf16BigEndianMark", std::string("\xFE\xFF\0<", 4), Utf16Be, 2},
    {"MetaCharset", "<html><head><meta charset=\"windows-1251\">", Windows1251, 0},
    {"MetaCharsetUnquotedUpperCase", "<META CHARSET=KOI8-R>", Koi8R, 0},
    {"MetaCharsetSingleQuotes", "<meta charset='iso-8859-7'/>", Iso8859_7, 0},
    {"LabelWithBlanks", "<meta charset=\" utf-8 \">", Utf8, 0},
    {"HttpEquiv",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">",
     Iso8859_2, 0},
    {"HttpEquivAfterContent", "<meta content=\"text/html; charset=koi8-u\" http-equiv=content-type>",
     Koi8U, 0},
    {"ContentWithoutHttpEquivIgnored", "<meta content=\"text/html; charset=koi8-r\"><p>", Windows1252,
     0},
    {"Latin1IsWindows1252", "<meta charset=iso-8859-1>", Windows1252, 0},
    {"Utf16LabelIsUtf8", "<meta charset=utf-16le>", Utf8, 0},
    {"UnknownLabelThenKnown", "<meta charset=x-nothing><meta charset=cp1250>", Windows1250, 0},
    {"InsideCommentIgnored", "<!-- <meta charset=koi8-r> --><meta charset=cp1251>", Windows1251, 0},
    {"UnendedCommentEndsTheScan", "<!-- <meta charset=koi8-r>", Windows1252, 0},
    {"MetaInAttributeValueIgnored", "<a title=\"<meta charset=koi8-r>\"><meta charset=cp1253>",
     Windows1253, 0},
    {"UnfinishedMetaDoesNotCount", "<meta charset=koi8-r", Windows1252, 0},
    {"BeyondPrescanIgnored", std::string(1024, ' ') + "<meta charset=koi8-r>", Windows1252, 0},
    {"UnlabelledUtf8", "<p>\xD0\xBF\xD1\x80", Utf8, 0},
    {"UnlabelledWindows1252", "<p>caf\xE9", Windows1252, 0},
    {"UnlabelledUtf8CutAtThePrescanEnd", "\xD0\xBF" + std::string(1021, 'a') + "\xD0\xBF", Utf8, 0},
    {"UnlabelledUtf8CutAtThePageEnd", "<p>\xD0\xBF\xD1", Windows1252, 0},
    {"UnlabelledReplacementCharacter", "<p>\xEF\xBF\xBD", Windows1252, 0},
    {"LabelBeatsTheBytes", "<meta charset=koi8-r>\xD0\xBF", Koi8R, 0},
    {"DoubleByteSet", "<meta charset=shift_jis>", ShiftJis, 0},
    {"GbkIsGb18030", "<meta charset=gb2312>", Gb18030, 0},
    {"SetWithoutTable", "<meta charset=iso-2022-jp>", Undecoded, 0},
};

// The case name becomes the last part of the test's name, so names must be unique within the table
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Prescan, Sniff, ::testing::ValuesIn(sniffCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Strict order also rules out duplicate labels. A new label has to go in at its sorted place, in
// lower case, or this fails.
TEST(CharsetLabels, AreSortedAndLowerCase) {
    for (std::size_t i = 0; i < charsetLabelCount; ++i) {
        const std::string_view label = charsetLabels[i].label;
        for (char c : label) EXPECT_FALSE(c >= 'A' && c <= 'Z') << label;
        if (i > 0) {
            EXPECT_LT(std::string_view(charsetLabels[i - 1].label), label);
        }
        Charset found;
        // Looks every label up through the public function, so the first, the last and all between
        // must be reachable and give their own set.
        EXPECT_TRUE(charsetForLabel(bytesOf(label), label.size(), &found));
        EXPECT_EQ(found, charsetLabels[i].charset);
    }
    Charset found;
    // Labels that must not be found: an empty one, a near miss of a real one, and one of 40
    // characters.
    EXPECT_FALSE(charsetForLabel(bytesOf(""), 0, &found));
    EXPECT_FALSE(charsetForLabel(bytesOf("utf-9"), 5, &found));
    const std::string longLabel(40, 'a');
    EXPECT_FALSE(charsetForLabel(bytesOf(longLabel), longLabel.size(), &found));
}

// ---------------------------------------------------------------------------
// The page decoder

std::string decodeAll(Charset charset, std::string_view bytes, std::size_t block = 0) {
    // The decoder lives across all blocks, so a character split between two of them must be
    // carried over inside it. A block of 0 means the whole input at once; otherwise the last block
    // is the remainder, as 5 bytes in blocks of 2 come as 2, 2 and 1.
    PageDecoder d;
    startDecoder(d, charset);
    std::string text;
    std::uint8_t area[64];
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t size = block == 0 ? bytes.size() - at : std::min(block, bytes.size() - at);
        const std::uint8_t* p = bytesOf(bytes) + at;
        const std::uint8_t* end = p + size;
        // The 64-byte area may fill before the block is used up, so decode is called again from
        // where it left p. The loop relies on decode moving p forward.
        while (p < end) {
            const std::size_t n = decode(d, &p, end, area, sizeof area);
            text.append(reinterpret_cast<const char*>(area), n);
        }
        at += size;
    }
    // Only here does the decoder learn that no more bytes follow. For "a\xF0\x9F\x98" the three
    // pending bytes become one U+FFFD at this point. Empty input skips the loop and comes straight
    // here.
    const std::size_t n = finishDecoder(d, area);
    text.append(reinterpret_cast<const char*>(area), n);
    return text;
}

struct DecodeCase {
    const char* name;
    Charset charset;
    std::string bytes;
    std::string text;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesUtf8) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decodeAll(c.charset, c.bytes), c.text);
    // The same text whatever blocks the bytes come in.
    for (std::size_t block : {1u, 2u, 3u, 5u}) {
        // Blocks of one byte put a boundary inside every multi-byte sequence; the longer ones
        // leave sequences partly in one block and partly in the next.
        EXPECT_EQ(decodeAll(c.charset, c.bytes, block), c.text) << "blocks of " << block;
    }
}

// The number of U+FFFD matters as much as their presence. A cut but so far valid sequence gives
// one, as E2 82 before "z"; bytes that can't begin or continue a character give one each, so ED A0
// 80 gives three. A broken double-byte pair keeps an ASCII second byte, so a "<" still opens a
// tag. The UTF-16 pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. One literal is split
// before "a" because the hex escape would otherwise take it in as a digit.
const DecodeCase decodeCases[] = {
    {"Windows1252", Windows1252, "caf\xE9 \x80 \x93x\x94", "caf\u00e9 \u20ac \u201cx\u201d"},
    {"Windows1252Undefined", Windows1252, "a\x81z", "a\ufffdz"},
    {"Windows1251", Windows1251, "\xEF\xF0\xE8", "\u043f\u0440\u0438"},
    {"Koi8R", Koi8R, "\xD0\xD2\xC9", "\u043f\u0440\u0438"},
    {"Iso8859_7", Iso8859_7, "\xE1\xE2", "\u03b1\u03b2"},
    {"Ibm866", Ibm866, "\xAF\xE0\xA8", "\u043f\u0440\u0438"},
    {"AsciiAndControlsStay", Koi8R, std::string("a\0\r\n<&", 6), std::string("a\0\r\n<&", 6)},
    {"Utf8Valid", Utf8, "\xD0\xBF \xE2\x82\xAC \xF0\x9F\x98\x80", "\u043f \u20ac \U0001F600"},
    {"Utf8LoneContinuation", Utf8, "a\x80z", "a\ufffdz"},
    {"Utf8Overlong", Utf8, "\xC0\xAF", "\ufffd\ufffd"},
    {"Utf8CutSequence", Utf8, "\xE2\x82z", "\ufffdz"},
    {"Utf8Surrogate", Utf8, "\xED\xA0\x80", "\ufffd\ufffd\ufffd"},
    {"Utf8BeyondU10FFFF", Utf8, "\xF4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
    {"Utf8UnfinishedAtEnd", Utf8, "a\xF0\x9F\x98", "a\ufffd"},
    {"Utf16Le", Utf16Le, std::string("<\0p\0>\0\x3F\x04", 8), "<p>\u043f"},
    {"Utf16Be", Utf16Be, std::string("\0<\x04\x3F", 4), "<\u043f"},
    {"Utf16Pair", Utf16Le, std::string("\x3D\xD8\x00\xDE", 4), "\U0001F600"},
    {"Utf16LoneLeading", Utf16Le, std::string("\x3D\xD8" "a\0", 4), "\ufffda"},
    {"Utf16LoneTrailing", Utf16Be, std::string("\xDE\x00", 2), "\ufffd"},
    {"Utf16LeadingThenLeading", Utf16Be, std::string("\xD8\x3D\xD8\x3D\xDE\x00", 6),
     "\ufffd\U0001F600"},
    {"Utf16OddByteAtEnd", Utf16Le, std::string("a\0b", 3), "a\ufffd"},
    {"Utf16LeadingAtEnd", Utf16Le, "\x3D\xD8", "\ufffd"},
    {"ShiftJis", ShiftJis, "\x93\xFA\x96\x7B\x8C\xEA\xB1", "\u65e5\u672c\u8a9e\uff71"},
    {"ShiftJisBrokenPairKeepsAscii", ShiftJis, "\x93<p", "\ufffd<p"},
    {"ShiftJisLeadAtEnd", ShiftJis, "a\x93", "a\ufffd"},
    {"EucJp", EucJp, "\xC6\xFC\xCB\xDC\xB8\xEC\x8E\xB1", "\u65e5\u672c\u8a9e\uff71"},
    {"EucJpThreeBytes", EucJp, "\x8F\xB0\xA1\x8F\xB0\xA2", "\u4e02\u4e04"},
    {"EucJpThreeBytesBroken", EucJp, "\x8F\xB0<", "\ufffd<"},
    {"Gb18030", Gb18030, "\xD6\xD0\xCE\xC4\xA8\xA6", "\u4e2d\u6587\u00e9"},
    {"Gb18030FourBytes", Gb18030, "\x81\x30\x84\x39\x81\x30\xD3\x30\x94\x39\xFC\x36",
     "\u00aa\u0452\U0001F600"},
    {"Gb18030FourBytesBroken", Gb18030, "\x81\x30x", "\ufffdx"},
    {"Big5", Big5, "\xA4\xA4\xA4\xE5", "\u4e2d\u6587"},
    {"EucKr", EucKr, "\xC7\xD1\xB1\xB9\xBE\xEE", "\ud55c\uad6d\uc5b4"},
    {"EucKrBrokenPairHighByte", EucKr, "\xC7\xFFz", "\ufffdz"},
    {"UndecodedRunIsOneReplacement", Undecoded, "a\x82\xA0\x82\xA2 b\x81", "a\ufffd b\ufffd"},
};

// The prefix makes this suite Sets/Decode, which keeps it apart from the plain Decode tests below.
INSTANTIATE_TEST_SUITE_P(Sets, Decode, ::testing::ValuesIn(decodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every set gives valid UTF-8 on any bytes, whatever the blocks.
TEST(Decode, AnyBytesGiveValidUtf8InAnyBlocks) {
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 random(23);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(1 + random() % 300, '\0');
        // A quarter of the bytes are forced to 0x80 or above and half of the rest land there
        // anyway, about five in eight in all. That gives many broken sequences with ASCII still
        // among them.
        for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? 0x80 | random() : random());
        // Draws from 0 up to and including Undecoded, so a set numbered after it would not be
        // tried here.
        const auto charset = static_cast<Charset>(random() % (Undecoded + 1));
        const std::string whole = decodeAll(charset, bytes);
        EXPECT_TRUE(testkit::wellFormedUtf8(whole));
        EXPECT_EQ(decodeAll(charset, bytes, 1 + random() % 7), whole);
    }
}

// Every byte of every single-byte set, among runs of ASCII of every length
// up to a word and more: its character from the set's table, whatever the
// room and blocks.
TEST(Decode, EverySingleByteSetGivesItsCharacters) {
    for (std::size_t set = 0; set < singleByteSetCount; ++set) {
        // Relies on the single-byte sets being numbered from 0 in the order of singleByteSets, as
        // the same index serves for both.
        const auto charset = static_cast<Charset>(set);
        std::string bytes;
        std::string want;
        for (std::size_t c = 0; c < 256; ++c) {
            // Run lengths go round from 0 to 10, so the bytes under test fall at changing offsets
            // within an eight-byte word.
            const std::string ascii(c % 11, 'a');
            bytes += ascii;
            want += ascii;
            bytes += static_cast<char>(c);
            std::uint8_t utf8[4];
            // The tables hold the upper half only: byte 0xE9 is entry 0x69, and bytes below 0x80
            // stand for themselves.
            const std::uint32_t codePoint = c < 0x80 ? c : singleByteSets[set][c - 0x80];
            // encodeUtf8 fills the buffer and returns its length while the arguments are
            // evaluated, so the bytes are there before append reads them.
            want.append(reinterpret_cast<const char*>(utf8), encodeUtf8(codePoint, utf8));
        }
        EXPECT_EQ(decodeAll(charset, bytes), want) << "set " << set;
        // One below, at and above eight bytes, and a block longer than decodeAll's 64-byte area.
        for (const std::size_t block : {1, 7, 8, 9, 100}) {
            EXPECT_EQ(decodeAll(charset, bytes, block), want) << "set " << set << ", blocks of " << block;
        }
    }
}

// UTF-8 decoded into a large room, as the reading decodes a block, with the
// wide check on or off.
std::string decodeUtf8Page(std::string_view bytes, bool wide) {
    // The setting outlives this call, so the former one is kept and put back before returning;
    // otherwise later tests would run with whatever was set last.
    const bool was = setWideDecode(wide);
    PageDecoder d;
    startDecoder(d, Utf8);
    std::string text;
    std::vector<std::uint8_t> area(4096);
    const std::uint8_t* p = bytesOf(bytes);
    const std::uint8_t* const end = p + bytes.size();
    while (p < end) {
        const std::size_t n = decode(d, &p, end, area.data(), area.size());
        text.append(reinterpret_cast<const char*>(area.data()), n);
    }
    text.append(reinterpret_cast<const char*>(area.data()), finishDecoder(d, area.data()));
    setWideDecode(was);
    return text;
}

// Each kind of ill-formed sequence, and the well-formed ones at the edges of
// the ranges, at every place relative to the wide check's 32-byte steps,
// in well-formed text of every length of character: the same text as the
// byte-at-a-time decoder.
TEST(Decode, WideUtf8CheckGivesTheNarrowText) {
    // The ill-formed ones sit just outside the limits: E0 9F BF is U+07FF in three bytes, ED A0 80
    // is U+D800, F4 90 80 80 is U+110000. Their well-formed neighbours are ED 9F BF for U+D7FF and
    // F4 8F BF BF for U+10FFFF.
    const std::string pieces[] = {
        "\xC0\x80", "\xC1\xBF", "\xC2", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xEF\xBF",
        "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",
        "\x80", "\xBF\xBF", "\xF0\x9F\x98", "\xE6\x97", "\xC3\xA9\xA9",
        // Well-formed: the first and last of each range.
        "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD",
    };
    const std::string background =
        "<p>caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 plain "
        "text</p>";
    std::string text;
    while (text.size() < 300) text += background;
    for (const std::string& piece : pieces) {
        for (std::size_t at = 0; at < 100; ++at) {
            // The piece goes in at offsets 100 to 199, which passes through each position of a
            // 32-byte step at least three times. Some offsets fall inside a background character,
            // so the piece also meets a sequence already cut.
            const std::string page = text.substr(0, 100 + at) + piece + text.substr(100 + at);
            // Stops at the first difference, as one fault could otherwise report up to 2500 times.
            ASSERT_EQ(decodeUtf8Page(page, true), decodeUtf8Page(page, false))
                << "piece " << testing::PrintToString(piece) << " at " << at;
        }
    }
    // The end of the text cut anywhere.
    for (std::size_t size = 0; size < text.size(); ++size) {
        // Size 0 is the empty page, where only finishDecoder runs. Cuts inside a character leave
        // it an unfinished sequence.
        const std::string page = text.substr(0, size);
        ASSERT_EQ(decodeUtf8Page(page, true), decodeUtf8Page(page, false)) << size;
    }
}

// Random bytes, mostly well-formed characters: the same text either way.
TEST(Decode, WideUtf8CheckOnRandomText) {
    const std::string characters[] = {
        "a", " ", "<", "\xC3\xA9", "\xD0\x9F", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
        "\xF4\x8F\xBF\xBF",
    };
    std::mt19937 random(2027);
    for (int round = 0; round < 300; ++round) {
        std::string page;
        const std::size_t size = random() % 2000;
        while (page.size() < size) {
            if (random() % 50 == 0) {
                // The cast keeps the low eight bits, giving a lone byte from 0x80 to 0xFF: a stray
                // continuation, a lead with nothing fitting after it, or a byte UTF-8 never uses.
                page += static_cast<char>(0x80 | random());
            } else {
                page += characters[random() % std::size(characters)];
            }
        }
        ASSERT_EQ(decodeUtf8Page(page, true), decodeUtf8Page(page, false)) << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Character references

std::string reference(std::string_view name, bool semicolon) {
    // The field is one length byte and then the name, so a name may have at most 255 bytes, which
    // fills the array exactly.
    std::uint8_t field[256];
    field[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(field + 1, name.data(), name.size());
    std::uint8_t out[longestReferenceText];
    const std::size_t n = referenceText(field, semicolon, out);
    EXPECT_LE(n, longestReferenceText);
    return std::string(reinterpret_cast<const char*>(out), n);
}

struct ReferenceCase {
    const char* name;
    std::string reference;  // what follows "&"; a ";" at its end ends it
    std::string text;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class Reference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(Reference, GivesItsText) {
    const ReferenceCase& c = GetParam();
    // The check for empty comes first because back() on an empty string is undefined. A lone ";"
    // gives an empty name with the semicolon set.
    const bool semicolon = !c.reference.empty() && c.reference.back() == ';';
    const std::string name = semicolon ? c.reference.substr(0, c.reference.size() - 1) : c.reference;
    EXPECT_EQ(reference(name, semicolon), c.text);
}

// Numbers 128 to 159 are read as Windows-1252, so 128 gives the euro sign, while 129 has no
// character there and stays U+0081. A whole name is found without its semicolon, but only the
// legacy names also match as a prefix: "copy2024" gives the sign and "2024", "hellipx;" stays as
// written. No-break spaces come out as plain blanks.
const ReferenceCase referenceCases[] = {
    {"Decimal", "#1087;", "\u043f"},
    {"DecimalWithoutSemicolon", "#1087", "\u043f"},
    {"Hexadecimal", "#x20AC;", "\u20ac"},
    {"HexadecimalUpperCaseX", "#X1F600;", "\U0001F600"},
    {"DollarHexadecimal", "#$41;", "A"},
    {"Windows1252Remap", "#128;", "\u20ac"},
    {"Windows1252RemapHex", "#x93;", "\u201c"},
    {"UndefinedInWindows1252Stays", "#x81;", "\u0081"},
    {"Zero", "#0;", "\ufffd"},
    {"Surrogate", "#xD800;", "\ufffd"},
    {"BeyondU10FFFF", "#x110000;", "\ufffd"},
    {"FarBeyond", "#99999999999999999999;", "\ufffd"},
    {"Negative", "#-1;", "\ufffd"},
    {"Astral", "#128512;", "\U0001F600"},
    {"Ascii", "#65;", "A"},
    {"NotANumberStays", "#xyz;", "&#xyz;"},
    {"HashThenNameStays", "#amp;", "&#amp;"},
    {"Latin1Name", "eacute;", "\u00e9"},
    {"Html5Name", "hellip;", "\u2026"},
    {"Html5NameWithoutSemicolon", "hellip", "\u2026"},
    {"Dash", "mdash;", "\u2014"},
    {"Arrow", "rarr;", "\u2192"},
    {"TwoCharacters", "NotEqualTilde;", "\u2242\u0338"},
    {"LongestName", "CounterClockwiseContourIntegral;", "\u2233"},
    {"NoBreakSpaceIsSpace", "nbsp;", " "},
    {"NoBreakSpaceByItsLongName", "NonBreakingSpace;", " "},
    {"CaseCounts", "EACUTE;", "&EACUTE;"},
    {"UnknownStays", "T", "&T"},
    {"UnknownWithSemicolonStays", "xyzzy;", "&xyzzy;"},
    {"LegacyPrefixThenRest", "copy2024", "\u00a92024"},
    {"LegacyPrefixThenRestAndSemicolon", "notanentity;", "\u00acanentity;"},
    {"LegacyNoBreakSpacePrefix", "nbspx", " x"},
    {"NameThatIsNoLegacyPrefix", "hellipx;", "&hellipx;"},
    {"Empty", "", "&"},
    {"EmptyWithSemicolon", ";", "&;"},
    {"NonAsciiName", "\u00e9t\u00e9;", "&\u00e9t\u00e9;"},
};

INSTANTIATE_TEST_SUITE_P(Html, Reference, ::testing::ValuesIn(referenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reference, EveryNamedReferenceIsFound) {
    for (std::size_t i = 0; i < entityCount; ++i) {
        const EntityEntry& e = entities[i];
        // Comparing addresses asks for this very entry, so two entries with the same name would
        // fail even if their characters were equal.
        const EntityEntry* found = findEntity(
            reinterpret_cast<const std::uint8_t*>(entityNames + e.nameOffset), e.nameLength);
        EXPECT_EQ(found, &e) << std::string(entityNames + e.nameOffset, e.nameLength);
    }
}

TEST(Reference, CutNameKeepsWholeCharacters) {
    // A name cut at 255 bytes may end inside a character: that one is left out.
    const std::string cut = std::string(253, 'x') + "\xD0";
    // 253 + 2 bytes make 255 with the last character whole, so nothing is dropped. With "&" and
    // ";" the result has 257 bytes, which longestReferenceText must allow for.
    EXPECT_EQ(reference(cut + "\xBF", true), "&" + cut + "\xBF;");
    EXPECT_EQ(reference(std::string(254, 'x') + "\xD0", false), "&" + std::string(254, 'x'));
    // 3 + 250 + 2 bytes. The "&" expected here is the character that the prefix "amp" stands for;
    // the rest of the name follows without its cut character, and the semicolon is kept.
    EXPECT_EQ(reference("amp" + std::string(250, 'x') + "\xE2\x82", true),
              "&" + std::string(250, 'x') + ";");
    const std::string astral = "\xF0\x9F\x98\x80";
    // 251 + 4 bytes end exactly on a four-byte character, which must not be mistaken for a cut
    // one.
    EXPECT_EQ(reference(std::string(251, 'x') + astral, false), "&" + std::string(251, 'x') + astral);
}

}  // namespace
}  // namespace lexivo::html::unicode
