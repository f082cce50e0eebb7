// The HTML filter's UTF-8 reading, driven through CreateFilteredStreamAs
// over a memory source: pages and the text they give, the same text
// whatever the blocks and rooms, agreement with the code-page text on ASCII
// pages, and failures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "filters/html/html_parser.h"
#include "filters/testkit/memory_host.h"

namespace lexivo::html {
namespace {

using testkit::MemoryHost;

// Runs whole pages through the filter's entry points over a memory source and compares the text
// that comes out. Conversions of the UTF-8 form go through convertUtf8, which builds a new host
// each time, so no state passes from one conversion to the next; utf8Text adds the checks that
// creation and reading succeeded. A table of pages fixes exact results. The tests after it compare
// two conversions of one page, or a page with text built beside it, and the last ones cover
// refused forms and failing reads.
ResultCode LEXIVO_CALL createUtf8(FilteredStream* stream) {
    return CreateFilteredStreamAs(stream, TextFormUtf8);
}

// The table's create slot takes a function of the stream alone, so createUtf8 binds the form.
// Reading and closing use the same entry points for both forms: the form chosen at creation has to
// stay with the stream.
testkit::FilterEntryPoints utf8Filter() {
    return {&GetFilterExtensions, &createUtf8, &ReadFilteredStream, &CloseFilteredStream};
}

testkit::Conversion convertUtf8(std::string_view page, std::vector<std::uint32_t> rooms = {},
                                std::vector<std::uint32_t> blocks = {}) {
    MemoryHost host(page);
    host.readSizes = std::move(blocks);
    return testkit::convert(utf8Filter(), host, rooms);
}

// The checks are EXPECT and not ASSERT because a fatal assertion returns without a value, which a
// function returning a string cannot do. After a failed check the text is still returned and
// compared.
std::string utf8Text(std::string_view page) {
    const testkit::Conversion c = convertUtf8(page);
    EXPECT_EQ(c.createResult, 0u);
    EXPECT_EQ(c.readResult, 0u);
    EXPECT_FALSE(c.contractBroken);
    return c.text;
}

// The page and its text are std::string so that they can hold zero bytes, as the UTF-16 pages do;
// such a page must be built with an explicit length.
struct Case {
    const char* name;
    std::string html;
    std::string expected;
};

// Found by googletest through the namespace of Case; a failure then shows the case's name instead
// of a dump of its members.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Utf8Reading : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8Reading, GivesExpectedText) {
    const Case& c = GetParam();
    EXPECT_EQ(utf8Text(c.html), c.expected);
}

// Little-endian: the mark FF FE, then 12 units of two bytes, 26 bytes in all. Without the length
// the string would end at the first zero byte, just after "<". It must stand before cases, which
// copies it during initialization in order of definition.
const std::string utf16Page = std::string("\xFF\xFE<\0p\0>\0\x3F\x04\x40\x04\x38\x04 \0&\0a\0m\0p\0;\0", 26);

// Expected texts are UTF-8 bytes, with "\r" as the line end of a block tag. In NumberedList, <ol>
// and <li> give one "\r" each before "1. a", the second <li> gives "\r2. ", and </ol>, <ul> and
// <li> give the three before "c". In LegacyPrefix, "&copy" is taken without its ";" and "2024;"
// stays as written.
const Case cases[] = {
    // The page's own bytes, in the set it names.
    {"DefaultIsWindows1252", "caf\xE9 \x93q\x94 \x80", "caf\u00e9 \u201cq\u201d \u20ac"},
    {"MetaCharset", "<meta charset=windows-1251><p>\xEF\xF0\xE8", "\r\u043f\u0440\u0438"},
    {"HttpEquiv",
     "<meta http-equiv=Content-Type content=\"text/html; charset=koi8-r\">\xD0\xD2\xC9",
     "\u043f\u0440\u0438"},
    {"Utf8Page", "<meta charset=utf-8>\xD0\xBF\xD1\x80\xD0\xB8", "\u043f\u0440\u0438"},
    {"Utf8MarkNotOutput", "\xEF\xBB\xBFok \xE2\x82\xAC", "ok \u20ac"},
    {"Utf16Page", utf16Page, "\r\u043f\u0440\u0438 &"},
    {"Utf16BigEndianPage", std::string("\xFE\xFF\0a\0<\0p\0>\x04\x3F", 12), "a\r\u043f"},
    {"ShiftJisPage", "<meta charset=shift_jis>\x93\xFA\x96\x7B", "\u65e5\u672c"},
    {"InvalidUtf8IsReplaced", "<meta charset=utf-8>a\xFFz", "a\ufffdz"},
    {"TitleInItsSetIsLeftOut", "<head><meta charset=iso-8859-7><title>\xE1</title></head>\xE2",
     "\u03b2"},
    {"TitleWithoutHeadHidesTheRest", "<TITLE>T</TITLE><P>text<BODY>x", "x"},
    // Numeric references.
    {"DecimalCyrillic", "&#1087;&#1088;&#1080;", "\u043f\u0440\u0438"},
    {"Euro", "&#8364; &#x20AC; &#X20ac;", "\u20ac \u20ac \u20ac"},
    {"Astral", "&#128512;", "\U0001F600"},
    {"Windows1252Range", "&#150;&#x9C;", "\u2013\u0153"},
    {"ZeroSurrogateAndBeyond", "&#0;&#xD800;&#x110000;", "\ufffd\ufffd\ufffd"},
    {"CodePageFormsStay", "&#65;&#$42;", "AB"},
    // Named references of the standard.
    {"Html5Names", "a&hellip;b&mdash;c&rarr;d", "a\u2026b\u2014c\u2192d"},
    {"Latin1Names", "&eacute;&Eacute;&yuml;", "\u00e9\u00c9\u00ff"},
    {"TwoCharacterName", "&NotEqualTilde;", "\u2242\u0338"},
    {"NoBreakSpaceIsSpace", "a&nbsp;b", "a b"},
    {"WithoutSemicolon", "caf&eacute au lait, &copy 2024", "caf\u00e9 au lait, \u00a9 2024"},
    {"LegacyPrefix", "&copy2024; &notanentity;", "\u00a92024; \u00acanentity;"},
    {"UnknownStays", "AT&T rocks &xyzzy;", "AT&T rocks &xyzzy;"},
    {"LoneAmpersandStays", "fish & chips", "fish & chips"},
    {"CaseCounts", "x&EACUTE;y", "x&EACUTE;y"},
    {"AmpersandEndsTheReferenceBefore", "&amp&lt;", "&<"},
    {"EndedByGreater", "&amp>x", "&>x"},
    {"EndedByTag", "&amp<td>x", "& x"},
    {"UnfinishedAtTheEndDropped", "a&amp", "a"},
    {"ReferenceInHiddenHeadDropped", "<head>&hellip;</head>x", "x"},
    {"ReferenceInScriptDropped", "<script>&hellip;</script>x", "x"},
    // Tags as a browser shows them.
    {"NumberedList", "<ol><li>a<li>b</ol><ul><li>c</ul>", "\r\r1. a\r2. b\r\r\rc\r"},
    {"ListStart", "<OL START=\"5\"><li>x</ol>", "\r\r5. x\r"},
    {"NestedLists", "<ol><li>a<ul><li>b</ul><li>c</ol>", "\r\r1. a\r\rb\r\r2. c\r"},
    {"ItemOutsideAList", "</ol><li>x", "\r\rx"},
    {"InlineTagsJoin", "x<B>y</B>z \xE6\x8C\xA8<em class=e>\xE3\x81\x99</em>", "xyz \u6328\u3059"},
    {"OtherTagsSeparate", "a<td>b<sup>1</sup>", "a b 1 "},
    // The text rules of the code-page reading hold.
    {"BlocksAndSpaces", "<P>One  <BR>\xE9t\xE9</P>", "\rOne \r\u00e9t\u00e9\r"},
    {"SpaceAfterReference", "&hellip; x", "\u2026 x"},
};

// The names become part of the test names, so each must be unique and made of letters and digits.
// The prefix registers these as Pages/Utf8Reading, apart from the plain TESTs below that use the
// same suite name.
INSTANTIATE_TEST_SUITE_P(Pages, Utf8Reading, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages made of pieces that span every construct of the reading.
std::string generatePage(std::mt19937& rng, std::size_t pieces) {
    // Some pieces are unfinished on purpose and join with what follows: "\xE2\x82" before "\x80"
    // is one whole UTF-8 character, before "word" an ill-formed one, and "&" before "#" begins a
    // numeric reference.
    static const char* const vocabulary[] = {
        "word", " ", "\r\n", "<P>", "<b>", "<HEAD>", "</HEAD>", "<TITLE>", "</TITLE>",
        "<SCRIPT>", "</SCRIPT>", "<!--", "-->", "&", "&amp;", "&hellip;", "&#1087;",
        "&#x1F600;", "&NotEqualTilde;", "&copy2024", "&#128;", "&#0;", "\xE9", "\xD0\xBF",
        "\xE2\x82", "\xF0\x9F\x98\x80", "\x80", "&nbsp;", "&T ", ";", "#",
    };
    // The empty head leaves the character set to be found from the bytes; the others fix it by
    // mark or by label, with gbk for a set of two-byte characters.
    static const char* const heads[] = {
        "", "\xEF\xBB\xBF", "<meta charset=utf-8>", "<meta charset=koi8-r>", "<meta charset=gbk>",
    };
    std::string page = heads[rng() % std::size(heads)];
    for (std::size_t i = 0; i < pieces; ++i) page += vocabulary[rng() % std::size(vocabulary)];
    return page;
}

TEST(Utf8Reading, SameTextWhateverBlocksAndRooms) {
    // A fixed seed, with plain remainders instead of a library distribution, gives the same pages
    // on every run and platform, so a failing round can be repeated.
    std::mt19937 rng(2027);
    for (int round = 0; round < 60; ++round) {
        const std::string page = generatePage(rng, 20 + rng() % 400);
        const std::string whole = utf8Text(page);
        // Rooms of 1 to 3 bytes are smaller than the four bytes of U+1F600, so a character has to
        // be split between calls and its rest held.
        for (const std::uint32_t room : {1u, 2u, 3u, 7u, 64u}) {
            // The first size is 1 to 9 bytes, too short for a whole <meta charset=...> tag.
            // Initializers in braces are evaluated left to right, which keeps the order of the two
            // draws fixed.
            const std::vector<std::uint32_t> blocks = {1 + static_cast<std::uint32_t>(rng() % 9),
                                                       1 + static_cast<std::uint32_t>(rng() % 300)};
            const testkit::Conversion c = convertUtf8(page, {room}, blocks);
            EXPECT_EQ(c.readResult, 0u);
            EXPECT_FALSE(c.contractBroken);
            EXPECT_EQ(c.text, whole) << "room " << room;
        }
    }
}

// The visible-text scanner takes runs of text and the tags between them
// sixteen bytes at a time; read a byte at a time the state tables take
// everything. Pages of every kind of tag (of text within a line, of lists,
// of the head, long and odd names) and white space around them give the
// same text either way.
TEST(Utf8Reading, VisibleTextScannerGivesTheStateTablesText) {
    static const char* const vocabulary[] = {
        "text ",        "word",      " ",          "  ",       "\r\n",         "\xD0\xBF\xD1\x80 ",
        "<p>",          "</p>",      "<P id=x>",   "<br>",     "<td>",         "<sup>",
        "<blockquote>", "<x-long>",  "<b>",        "</b>",     "<A href>",     "</a>",
        "<span>",       "</SPAN>",   "<strong>",   "</font>",  "<em >",        "<i\n>",
        "<bdi>",        "<s>",       "<u>",        "<q>",      "<tt>",         "<code>",
        "<kbd>",        "<nobr>",    "<ol>",       "</ol>",    "<OL start=3>", "<ul>",
        "</UL>",        "<li>",      "</li>",      "<LI x=2>", "<dir>",        "</menu>",
        "<head>",       "</head>",   "<title>",    "</title>", "<body>",       "<BODY x>",
        "<script>",     "</script>", "<!-- c -->", "<!x>",     "<>",           "< p>",
        "&amp;",        "&hellip;",  "<",
    };
    std::mt19937 rng(20270103);
    for (int round = 0; round < 80; ++round) {
        // Odd rounds name no character set, so it is found from the page's first bytes. Both
        // conversions read the same page and must find the same one.
        std::string page = round % 2 == 0 ? "<meta charset=utf-8>" : "";
        const std::size_t pieces = 50 + rng() % 600;
        for (std::size_t i = 0; i < pieces; ++i) page += vocabulary[rng() % std::size(vocabulary)];
        // The empty list keeps the rooms as utf8Text has them, so the two conversions differ only
        // in their blocks.
        const testkit::Conversion oneByte = convertUtf8(page, {}, {1});
        EXPECT_EQ(oneByte.readResult, 0u);
        EXPECT_EQ(utf8Text(page), oneByte.text) << "round " << round;
    }
}

TEST(Utf8Reading, LargePageAcrossBlocks) {
    // Text past several input blocks, where each page byte may give three.
    std::string page = "<meta charset=windows-1251>";
    while (page.size() < 5 * StreamBlockSize) page += "\xEF\xF0\xE8 &hellip; ";
    std::string want;
    // The meta tag is 27 bytes and gives no text; each piece after it is 13 bytes (three letters,
    // a space, the eight of "&hellip;", a space) and gives 11 bytes of UTF-8. One step of 13
    // therefore adds the text of one piece.
    for (std::size_t i = 27; i < page.size(); i += 13) want += "\u043f\u0440\u0438 \u2026 ";
    EXPECT_EQ(utf8Text(page), want);
}

TEST(Utf8Reading, AsciiTextIsTheCodePageText) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        std::string page(1 + rng() % 500, ' ');
        for (char& c : page) {
            c = static_cast<char>(rng() % 128);
            // References and tags are where the two forms may differ, so the bytes that begin them
            // are taken out. The other values below 128 stay, zero and control bytes included.
            if (c == '&' || c == '<') c = ' ';
        }
        EXPECT_EQ(utf8Text(page), testkit::convertBytes(page).text);
    }
}

// The page has a byte above 127 and references that give several bytes in UTF-8, so the two forms
// could not pass for each other here.
TEST(Utf8Reading, CodePageFormIsTheFourExportsText) {
    const std::string page = "<p>caf\xE9 &hellip; &#8364;";
    MemoryHost host(page);
    const testkit::Conversion c = testkit::convert(
        {&GetFilterExtensions,
         [](FilteredStream* s) LEXIVO_CALL { return CreateFilteredStreamAs(s, TextFormCodePage); },
         &ReadFilteredStream, &CloseFilteredStream},
        host);
    EXPECT_EQ(c.text, testkit::convertBytes(page).text);
}

TEST(Utf8Reading, OtherFormsAreRefused) {
    MemoryHost host("x");
    // Any non-null pointer would do. The second refused call starts from the null that the first
    // left, and the read count shows that neither call touched the page.
    host.record.FilterState = &host;  // must be cleared
    EXPECT_EQ(CreateFilteredStreamAs(host.stream(), 2), ErrorInvalidParameter);
    EXPECT_EQ(host.record.FilterState, nullptr);
    EXPECT_EQ(CreateFilteredStreamAs(host.stream(), 0xFFFFFFFFu), ErrorInvalidParameter);
    EXPECT_EQ(host.record.FilterState, nullptr);
    EXPECT_EQ(host.readCalls, 0u);
}

TEST(Utf8Reading, FailingReadIsReturnedAfterTheTextBefore) {
    std::string page = "<meta charset=utf-8>";
    while (page.size() < 3 * StreamBlockSize) page += "\xD0\xBF&hellip; ";
    const std::string whole = utf8Text(page);
    for (std::uint32_t failAt : {1u, 2u, 3u}) {
        MemoryHost host(page);
        // One read of 700 bytes stays short of the 1024 held for finding the character set, and
        // two go past them, so the failures fall on both sides of that point.
        host.readSizes = {700};
        host.repeatLastReadSize = true;
        host.failReadAt = failAt;
        host.failReadCode = 5;
        const testkit::Conversion c = testkit::convert(utf8Filter(), host, {4096});
        EXPECT_EQ(c.readResult, 5u);
        // Checks that the text is a prefix of the whole: a wrong byte or a longer text gives a
        // nonzero result, while an empty text, from a failure before any output, passes.
        EXPECT_EQ(whole.compare(0, c.text.size(), c.text), 0) << "fail at " << failAt;
        EXPECT_EQ(c.closeResult, 0u);
    }
}

}  // namespace
}  // namespace lexivo::html
