// The RTF filter's UTF-8 reading, through CreateFilteredStreamAs over a
// memory host.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filters/testkit/memory_host.h"
#include "filters/testkit/utf8_check.h"
#include "filters/rtf/rtf_codepages.h"
#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_test_support.h"

namespace {

using lexivo::testkit::Conversion;
using lexivo::testkit::MemoryHost;

// The test kit calls a filter through a create function that takes only the stream, while
// CreateFilteredStreamAs also wants a form. This adapter fixes the form to UTF-8, so its address
// can go wherever a plain create function is expected. It keeps the LEXIVO_CALL convention because
// it is called through that pointer type.
lexivo::ResultCode LEXIVO_CALL createUtf8(lexivo::FilteredStream* stream) {
    return CreateFilteredStreamAs(stream, lexivo::TextFormUtf8);
}

// Twin of createUtf8 for form 0. CodePageFormIsTheByteReading passes it to runAs, to hold the
// result against the text of the kit's plain conversion.
lexivo::ResultCode LEXIVO_CALL createCodePage(lexivo::FilteredStream* stream) {
    return CreateFilteredStreamAs(stream, lexivo::TextFormCodePage);
}

// Runs one whole conversion of doc and returns it, checking on the way what must hold for any
// document, however broken its markup. Room is the size of the text buffer offered to a read, and
// blocks gives the sizes in which the host hands out the source. Callers therefore only compare
// the text, and a document that is meant to fail cannot go through here.
Conversion runAs(lexivo::CreateFilteredStreamProc create, const std::string& doc,
                 std::uint32_t room = lexivo::StreamBlockSize,
                 std::vector<std::uint32_t> blocks = {}) {
    MemoryHost host(doc);
    host.readSizes = std::move(blocks);
    // Callers give just one block size, and it has to hold for the whole document: with {1} the
    // source arrives a byte at a time to its end, not only in the first read.
    host.repeatLastReadSize = true;
    // Only the create function differs between the forms. Reading and closing go through the same
    // two entry points, and neither is told the form, so they depend on what the creation left in
    // the stream record.
    const lexivo::testkit::FilterEntryPoints filter{&GetFilterExtensions, create,
                                                    &ReadFilteredStream, &CloseFilteredStream};
    Conversion c = lexivo::testkit::convert(filter, host, {room});
    // These checks are EXPECT and not ASSERT because an ASSERT macro returns from the function
    // without a value, which does not compile in a function that returns a Conversion. A failed
    // step is thus reported and the text is still handed back for comparison.
    EXPECT_EQ(c.createResult, 0u);
    EXPECT_EQ(c.readResult, 0u);
    EXPECT_EQ(c.closeResult, 0u);
    EXPECT_FALSE(c.contractBroken);
    EXPECT_FALSE(host.endedEarly());
    // The record outlives the conversion, so a pointer left in it after the close would lead to a
    // conversion that has ended.
    EXPECT_EQ(host.record.FilterState, nullptr);
    return c;
}

// Besides being called directly, this is passed by address to expectSameTextInAnyPieces. Default
// arguments do not go with a function pointer, so the helper has to supply document, room and
// blocks itself, and a change to this parameter list must fit the helper too.
std::string utf8Text(const std::string& doc, std::uint32_t room = lexivo::StreamBlockSize,
                     std::vector<std::uint32_t> blocks = {}) {
    return runAs(&createUtf8, doc, room, std::move(blocks)).text;
}

// One row of the tables below. Both strings are built from literals without a length, so they end
// at the first zero byte; a row that needs a zero byte inside its document must build the string
// another way, as ManyFontsAreHeld does with its lambda.
struct Case {
    const char* name;
    std::string input;
    // A hex escape in a C++ literal takes every hex digit that follows it, so a row whose text
    // goes on with a letter from a to f or a digit splits the literal there. Written in one piece,
    // "\xa0b" would be read as the single escape a0b and not as the byte a0 and the letter b.
    std::string expected;  // UTF-8
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of Case.
// The tables give no name generator and their tests are only numbered; this puts the row's name in
// the output, where GoogleTest would otherwise print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The fixture holds nothing. It ties the tables to one test body, so a new row in any of them gets
// both the whole and the byte-by-byte reading without further code.
class Utf8Documents : public ::testing::TestWithParam<Case> {};

// The expected bytes can be worked out by hand. In NegativeIsSixteenBit, -3913 plus 65536 is
// 61623, or U+F0B7, which is ef 82 b7 in UTF-8. The same document with a symbol font selected
// gives U+2022 instead, as SymbolFontPrivateUse shows.
TEST_P(Utf8Documents, GiveTheirText) {
    const Case& c = GetParam();
    const std::string text = utf8Text(c.input);
    EXPECT_EQ(text, c.expected);
    // Once the text equals the expected string, this also checks the row itself: a mistyped
    // expected value that is not valid UTF-8 fails here even if the filter produces the same
    // bytes.
    EXPECT_TRUE(lexivo::testkit::wellFormedUtf8(text));
    EXPECT_EQ(utf8Text(c.input, 1, {1}), c.expected) << "one byte at a time";
}

// The \u characters and the characters that stand for them.
INSTANTIATE_TEST_SUITE_P(
    UnicodeWords, Utf8Documents,
    ::testing::Values(
        Case{"Cyrillic", R"(\u1087?\u1088?\u1080?)", "\xd0\xbf\xd1\x80\xd0\xb8"},
        Case{"NegativeIsSixteenBit", R"(\u-3913?)", "\xef\x82\xb7"},
        Case{"PositiveAboveSignedRange", R"(\u55357?\u56832?)", "\xf0\x9f\x98\x80"},
        Case{"NegativeSurrogatePair", R"(\u-10179?\u-8704?)", "\xf0\x9f\x98\x80"},
        Case{"LoneHighSurrogateThenText", R"(\u55357?x)", "\xef\xbf\xbdx"},
        Case{"LoneHighSurrogateAtEnd", R"(a\u55357?)", "a"},
        Case{"LoneLowSurrogate", R"(\u56832?y)", "\xef\xbf\xbdy"},
        Case{"TwoHighSurrogates", R"(\u55357?\u55357?\u56832?)", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        Case{"SkipCountTwo", R"(\uc2\u1087??x)", "\xd0\xbfx"},
        Case{"SkipCountZero", R"(\uc0\u1087 x)", "\xd0\xbfx"},
        Case{"SkipTakesEscape", R"(\u1087\'e7x)", "\xd0\xbfx"},
        Case{"SkipTakesEscapePair", R"(\uc2\u12354\'82\'a0x)", "\xe3\x81\x82x"},
        Case{"SkipCountKeptPerGroup", R"({\uc2\u1087??}\u1088?x)", "\xd0\xbf\xd1\x80x"},
        Case{"SkipEndsAtBrace", R"({\uc3\u1087?}x)", "\xd0\xbfx"},
        Case{"SpaceDelimiterIsNotSkipped", R"(\u1087 ?x)", "\xd0\xbfx"},
        Case{"MinusAfterDigitsIsText", R"(\uc0\u8212-x)", "\xe2\x80\x94-x"},
        Case{"NoParameterIsNoCharacter", R"(\u x)", "x"},
        Case{
            "EmDashAndQuotes", R"(\emdash\endash\lquote\rquote\ldblquote\rdblquote\bullet )",
            "\xe2\x80\x94\xe2\x80\x93\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa2"},
        Case{"SpacesAndHyphens", R"(a\~b\_c\-d)",
             "a\xc2\xa0"
             "b\xe2\x80\x91"
             "c\xc2\xad"
             "d"},
        Case{"LinesAndTabs", "a\\par b\\line c\\tab d", "a\rb\rc\td"},
        Case{"TableCellsAndRows", R"(a\cell b\cell\row c)", "a\tb\t\rc"},
        Case{"EscapedSymbols", "\\\\ \\{ \\}", "\\ { }"}));

// \'xx and raw 8-bit bytes in the code pages that the document names.
INSTANTIATE_TEST_SUITE_P(
    CodePages, Utf8Documents,
    ::testing::Values(
        Case{"DefaultIs1252", R"(caf\'e9 \'80)", "caf\xc3\xa9 \xe2\x82\xac"},
        Case{"RawByteIs1252", "caf\xe9", "caf\xc3\xa9"},
        Case{"AnsiCodePage", R"({\rtf1\ansi\ansicpg1251 \'ef\'f0\'e8})",
             "\xd0\xbf\xd1\x80\xd0\xb8"},
        Case{"FontCharsetBeatsAnsiCodePage",
             R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Times;}{\f1\fcharset204 Arial Cyr;}})"
             R"(\f0 caf\'e9 {\f1 \'ef\'f0\'e8} \'e9})",
             "caf\xc3\xa9 \xd0\xbf\xd1\x80\xd0\xb8 \xc3\xa9"},
        Case{"FontRestoredByGroup", R"({\fonttbl{\f1\fcharset161 Greek;}}{\f1\'e1}\'e1)",
             "\xce\xb1\xc3\xa1"},
        Case{"DefaultFontCharset", R"({\rtf1\ansi\deff1{\fonttbl{\f0 A;}{\f1\fcharset238 B;}}\'b9)",
             "\xc4\x85"},
        Case{"PlainReturnsToDefaultFont",
             R"({\fonttbl{\f0 A;}{\f1\fcharset204 B;}}\f1\'ef\plain\'ef)", "\xd0\xbf\xc3\xaf"},
        Case{"CpgNamesPage", R"({\fonttbl{\f2\fcharset0\cpg1253 G;}}\f2\'e1)", "\xce\xb1"},
        Case{"CharsetDefaultUsesDocumentPage", R"(\ansicpg1250{\fonttbl{\f0\fcharset1 X;}}\f0\'b9)",
             "\xc4\x85"},
        Case{"AnsiCharsetUsesDocumentPage", R"(\ansicpg1251{\fonttbl{\f0\fcharset0 X;}}\f0\'ef)",
             "\xd0\xbf"},
        Case{"UnknownCharsetUsesDocumentPage",
             R"(\ansicpg1251{\fonttbl{\f0\fcharset99 X;}}\f0\'ef)", "\xd0\xbf"},
        Case{"MacSet", R"({\rtf1\mac \'8e})", "\xc3\xa9"},
        Case{"PcSet", R"({\rtf1\pc \'82})", "\xc3\xa9"},
        Case{"PcaSet", R"({\rtf1\pca \'d5})", "\xc4\xb1"},
        Case{"AnsiCodePageBeatsSet", R"({\rtf1\mac\ansicpg1251 \'ef})", "\xd0\xbf"},
        Case{"ThaiAndHebrewAndArabic",
             R"({\fonttbl{\f0\fcharset222 T;}{\f1\fcharset177 H;}{\f2\fcharset178 A;}})"
             R"({\f0\'a1}{\f1\'e0}{\f2\'c7})",
             "\xe0\xb8\x81\xd7\x90\xd8\xa7"},
        Case{"TurkishBalticVietnamese",
             R"({\fonttbl{\f0\fcharset162 T;}{\f1\fcharset186 B;}{\f2\fcharset163 V;}})"
             R"({\f0\'fd}{\f1\'e0}{\f2\'d0})",
             "\xc4\xb1\xc4\x85\xc4\x90"},
        Case{"OemCharset", R"({\fonttbl{\f0\fcharset255 O;}}\f0\'82)", "\xc3\xa9"},
        Case{"ShiftJisPair", R"({\fonttbl{\f0\fcharset128 MS Mincho;}}\f0\'82\'a0)",
             "\xe3\x81\x82"},
        Case{"ShiftJisRawTrail", R"({\fonttbl{\f0\fcharset128 M;}}\f0\'83A)", "\xe3\x82\xa2"},
        Case{"ShiftJisSingleByteKana", R"({\fonttbl{\f0\fcharset128 M;}}\f0\'b1)", "\xef\xbd\xb1"},
        Case{"GbPair", R"({\fonttbl{\f0\fcharset134 S;}}\f0\'c4\'e3)", "\xe4\xbd\xa0"},
        Case{"HangulPair", R"({\fonttbl{\f0\fcharset129 G;}}\f0\'c7\'d1)", "\xed\x95\x9c"},
        Case{"Big5Pair", R"({\fonttbl{\f0\fcharset136 M;}}\f0\'a4\'a4)", "\xe4\xb8\xad"},
        Case{"LeadByteThenWordIsReplaced", R"({\fonttbl{\f0\fcharset128 M;}}\f0\'82\par x)",
             "\xef\xbf\xbd\rx"},
        Case{"LeadByteWithBadTrail", R"({\fonttbl{\f0\fcharset128 M;}}\f0\'82\'20x)",
             "\xef\xbf\xbdx"},
        Case{"SymbolFontGreek", R"({\fonttbl{\f3\fcharset2 Symbol;}}{\f3 abg}\'b7)",
             "\xce\xb1\xce\xb2\xce\xb3\xc2\xb7"},
        Case{"SymbolFontEscape", R"({\fonttbl{\f3\fcharset2 Symbol;}}{\f3\'b7})", "\xe2\x80\xa2"},
        Case{"SymbolFontPrivateUse", R"({\fonttbl{\f3\fcharset2 Symbol;}}{\f3\u-3913\'b7})",
             "\xe2\x80\xa2"},
        Case{"UndefinedByte", R"(\'81)", "\xef\xbf\xbd"},
        Case{"FontTableTextDropped", R"({\fonttbl{\f0\fcharset204 \'c0rial;}}x)", "x"},
        Case{"ManyFontsAreHeld",
             [] {
                 std::string doc = "{\\fonttbl";
                 // Font 200 alone gets charset 204, and the other 299 get charset 0, which follows
                 // the document's page, here the default 1252. The byte ef is therefore d0 bf in
                 // font 200 and c3 af in font 299. If entries this far down the table were lost,
                 // both would come out as c3 af.
                 for (int i = 0; i < 300; ++i) {
                     doc += "{\\f" + std::to_string(i) + "\\fcharset" +
                            std::to_string(i == 200 ? 204 : 0) + " F;}";
                 }
                 // The first brace closes the font table. Without it the two escapes would count
                 // as text of the table and be dropped.
                 return doc + "}\\f200\\'ef\\f299\\'ef";
             }(),
             "\xd0\xbf\xc3\xaf"}));

// Runs of escapes, raw bytes and ASCII, which the reading takes a run at a
// time when nothing is open, hidden or skipped; each case is also read one
// byte at a time above, where no run is taken.
INSTANTIATE_TEST_SUITE_P(
    CharacterRuns, Utf8Documents,
    ::testing::Values(
        Case{"OneTwoAndThreeBytes", R"(\'41\'e9\'80 \'e9\'e9\'80\'80x)",
             "A\xc3\xa9\xe2\x82\xac \xc3\xa9\xc3\xa9\xe2\x82\xac\xe2\x82\xacx"},
        Case{"RawBytesAmongEscapes", "\xe9\\'e9\xe9 \x80", "\xc3\xa9\xc3\xa9\xc3\xa9 \xe2\x82\xac"},
        Case{"LongAsciiAfterEscape", R"(\'e9abcdefghijklmnopqrstuvwxyz0123456789\'e9)",
             "\xc3\xa9"
             "abcdefghijklmnopqrstuvwxyz0123456789\xc3\xa9"},
        Case{"CyrillicWords", R"({\rtf1\ansi\ansicpg1251 \'ef\'f0\'e8 \'ec\'e8\'f0\par \'e4})",
             "\xd0\xbf\xd1\x80\xd0\xb8 \xd0\xbc\xd0\xb8\xd1\x80\r\xd0\xb4"},
        Case{"EscapeThenWordKeepsItsDigits", R"(\'e9\'4{x}1\'e9)", "\xc3\xa9x\x41\xc3\xa9"},
        Case{"RunEndsAtSkippedCharacters", R"(\'e9\u1087\'e9\'e9\'e9)",
             "\xc3\xa9\xd0\xbf\xc3\xa9\xc3\xa9"},
        Case{"RunEndsAtHiddenText", R"(\'e9{\v\'e9 a}\'e9)", "\xc3\xa9\xc3\xa9"},
        Case{"RunEndsAtSymbolFont", R"({\fonttbl{\f3\fcharset2 Symbol;}}\'e9{\f3 a\'b7}b)",
             "\xc3\xa9\xce\xb1\xe2\x80\xa2"
             "b"},
        Case{"RunInDoubleBytePage", R"({\fonttbl{\f0\fcharset128 M;}}\f0 a\'82\'a0b)",
             "a\xe3\x81\x82"
             "b"},
        Case{"HexDigitsOfAnyByte", R"(\'zz\'9G\'\'41)",
             "S\xc2\xa0"
             "A"}));

// Which groups' text the reading keeps.
INSTANTIATE_TEST_SUITE_P(
    Destinations, Utf8Documents,
    ::testing::Values(
        Case{"FootnoteKeptInline", R"(Text{\super\chftn}{\*\footnote\chftn\pard Note.\par} more)",
             "Text[1] [1]Note.\r more"},
        Case{"FootnotesNumbered", R"(a\chftn{\footnote\chftn x}b\chftn{\footnote\chftn y})",
             "a[1] [1]xb[2] [2]y"},
        Case{"FootnoteWithoutStar", R"(a{\footnote b}c)", "a bc"},
        Case{"AnnotationKept",
             R"(a{\*\atnid JD}{\*\atnauthor Jane}\chatn{\*\annotation\pard Look.}b)", "a Look.b"},
        Case{"NumberedParagraphs",
             R"({\listtext\pard \tab}\pard{\*\pn\pnstart1\pndec{\pntxta .}}One\par)"
             R"({\listtext\pard \tab}\pard{\*\pn\pnstart1\pndec{\pntxta .}}Two\par Three\par)"
             R"({\*\pn\pndec\pnstart4}Four\par )",
             "\t1. One\r\t2. Two\rThree\r4. Four\r"},
        Case{"ListTextNumbersKept",
             R"({\pntext 1.\tab}{\*\pn\pndec\pnstart1}A\par{\pntext 2.\tab}{\*\pn\pndec}B\par )",
             "1.\tA\r2.\tB\r"},
        Case{"BulletParagraphsUnnumbered", R"({\*\pn\pnlvlblt{\pntxtb \'b7}}x\par )", "x\r"},
        Case{"FieldResultKept", R"({\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}} after)",
             "link after"},
        Case{"FieldInstructionWithoutStar", R"({\field{\fldinst PAGE}{\fldrslt 3}})", "3"},
        Case{"HiddenTextDropped", R"(a{\v hidden}b\v c\v0 d)", "abd"},
        Case{"HiddenUnicodeDropped", R"(a{\v\u1087?}b)", "ab"},
        Case{"PlainEndsHidden", R"(\v x\plain y)", "y"},
        Case{"PictureSkipped", R"(a{\pict\pngblip 89504e47\bin3 {}\}b)", "ab"},
        Case{"BinaryDataDropped", "a{\\bin3 \xff\xfe}}b", "ab"},
        Case{"ObjectDataSkipped", R"({\object{\*\objdata 0102}{\result R}})", "R"},
        Case{"InfoAndHeadersStillDropped",
             R"({\info{\title T}}{\header H}{\stylesheet{\s1 Normal;}}Body)", "Body"},
        Case{"UnknownDestinationDropped", R"({\*\generator Tool;}x)", "x"},
        Case{"FormattingWordAfterStarDropsGroup", R"({\*\f1 gone}{\*\uc1 gone}x)", "x"},
        Case{"PandocDocument",
             "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 \\fswiss Helvetica;}}\n"
             "{\\pard \\ql \\f0 \\sa180 Hello world and \\u8212- more \\u8220\"quoted\\u8221\" "
             "caf\\u233?.\\par}\n}",
             "Hello world and \xe2\x80\x94 more \xe2\x80\x9cquoted\xe2\x80\x9d caf\xc3\xa9.\r"}));

// Form 0 is the byte reading; other forms are refused.
TEST(Utf8Form, CodePageFormIsTheByteReading) {
    const std::string doc = R"({\rtf1\ansi{\fonttbl{\f0 A;}}caf\'e9 \u1087?{\footnote n}\emdash})";
    MemoryHost host(doc);
    const std::string bytes = lexivo::testkit::convert(host).text;
    EXPECT_EQ(runAs(&createCodePage, doc).text, bytes);
    // The comparison above would also hold if both conversions gave the same wrong text or none,
    // so the bytes are pinned down here as well.
    EXPECT_EQ(bytes, "caf\xe9 ?");
}

TEST(Utf8Form, OtherFormsAreRefused) {
    for (const std::uint32_t form : {2u, 7u, 0xFFFFFFFFu}) {
        MemoryHost host("x");
        // A stale value that points to no state. The refusal has to clear it without following it,
        // so that a caller who goes on to read or close after the error does not take it for an
        // open conversion.
        host.record.FilterState = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateFilteredStreamAs(&host.record, form), lexivo::ErrorInvalidParameter);
        EXPECT_EQ(host.record.FilterState, nullptr);
    }
    // The form is a valid one here, so the missing record is the only ground for refusal.
    EXPECT_EQ(CreateFilteredStreamAs(nullptr, lexivo::TextFormUtf8), lexivo::ErrorInvalidParameter);
}

// --- Inputs split anywhere give the same text -------------------------------

std::string randomUnicodeDocument(std::mt19937& rng, std::size_t pieces) {
    static const char* const fragments[] = {"{",
                                            "}",
                                            "\\",
                                            "\\par ",
                                            "\\'e9",
                                            "\\'",
                                            "\\'82",
                                            "\\'a0",
                                            "\\bin3 ",
                                            "\\*",
                                            "\\u",
                                            "\\u1087?",
                                            "\\u-3913",
                                            "\\u55357?",
                                            "\\u56832?",
                                            "\\uc0",
                                            "\\uc2 ",
                                            "\\f0 ",
                                            "\\f1 ",
                                            "\\f2",
                                            "\\fcharset",
                                            "\\fonttbl",
                                            "{\\fonttbl{\\f1\\fcharset128 M;}{\\f2\\fcharset2 S;}}",
                                            "\\footnote",
                                            "\\fldinst ",
                                            "\\v ",
                                            "\\v0 ",
                                            "\\plain ",
                                            "\\emdash ",
                                            "\\~",
                                            "\\-",
                                            "\\ansicpg1251 ",
                                            "\\mac ",
                                            "Hello ",
                                            "w\xf6rld",
                                            "\\cell ",
                                            "12",
                                            " ",
                                            "\r\n",
                                            "\\pict ",
                                            "\\deff1 "};
    return lexivo::rtf::test::randomDocumentOf(rng, pieces, fragments);
}

TEST(Utf8Chunking, TextDoesNotDependOnBlockOrRoomSizes) {
    // The seed is fixed, so a failing round comes back on the next run. All rounds draw from this
    // one generator, though, so a single round cannot be replayed alone by skipping those before
    // it, and a new fragment changes the later documents.
    std::mt19937 rng(20270103);
    for (int round = 0; round < 300; ++round) {
        // The remainder is taken first and then multiplied, so the count of pieces goes 1, 4, 7
        // and so on up to 289 at round 96, and starts again from 1 at round 97.
        const std::string doc = randomUnicodeDocument(rng, 1 + round % 97 * 3);
        EXPECT_TRUE(lexivo::testkit::wellFormedUtf8(utf8Text(doc))) << "doc " << round;
        // No expected text exists for a random document. The check is that the ways of cutting it
        // agree with each other, so it finds a dependence on the cuts and not a reading that is
        // wrong in the same way each time.
        lexivo::rtf::test::expectSameTextInAnyPieces(&utf8Text, doc, rng, round);
    }
}

// Runs of ASCII of any length up to a few windows, each ended by a byte or
// token that ends a run of ASCII or a run of characters (a stop, a byte
// above 127, an escape, a word, a brace, a state change), so that runs end
// at every offset of a window and of a chunk.
std::string randomRunDocument(std::mt19937& rng, std::size_t runs) {
    // Some ends have no delimiter, so the letters drawn after them can join in: \b0 followed by 12
    // becomes \b012, \emdash followed by ab becomes a different word, and \' takes the next two
    // characters as its digits. The entries that close with a space keep the word as written.
    static const char* const ends[] = {
        "\\'e9", "\xe9", "\x80", "{", "}", "{\\b ", "\r\n", "\\u1087?", "\\v ", "\\v0 ", "\\par ",
        "\\~", "\\f1 ", "\\f2 ", "\\f0 ", "\\'82", "\\'a0", "\\uc0 ", "\\'",
        // Words that do nothing in this reading, with every kind of
        // parameter and delimiter, and some that do or are too long to pass
        // over.
        "\\fs22 ", "\\sa200", "\\b0", "\\lang1033\\i ", "\\b-", "\\b-5-", "\\b--7 ", "\\i5x",
        "\\slmult1\\'e9", "\\nouicompat ", "\\pard\r\n", "\\b\r\n", "{\\*\\gen x}", "\\*\\b ",
        "\\fs12345678901234567890123456789 ", "\\bin2 \xff\xfe", "\\u8217\\'92", "{\\v\\b x}",
        "{\\f2\\i a}", "}}{{", "\\emdash", "\\line ", "\\tab", "\\zwj", "\\*\\'e9\\f1 x", "\\f-1 ",
        "\\uc2\\u1087\\'e9\\'e9", "\\plain ", "\\chftn ", "{\\footnote\\chftn n}",
        "{\\*\\pn\\pndec\\pnstart3}", "\\fonttbl ", "\\deff1 ", "\\ansicpg1251 ", "\\u-3913 ",
        "\\u1234567890123456789 ", "\\v-x", "\\u- ", "\\v--0 "};
    // None of these characters is a backslash, a brace, a line break or a byte above 127, so they
    // cannot end a run of ASCII by themselves. Keep it so, or the runs no longer have the lengths
    // drawn for them.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCXYZ 0123456789.,;-";
    std::uniform_int_distribution<std::size_t> length(0, 200);
    // The bounds of the distribution are both included, and sizeof counts the terminating zero,
    // hence minus 2. With minus 1 a zero byte would now and then get into the document.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
    std::uniform_int_distribution<std::size_t> end(0, std::size(ends) - 1);
    // About half the documents declare font 1 with a double-byte charset and font 2 as a symbol
    // font. In the others \f1 and \f2 name fonts that the opening has not declared, so the same
    // ends are read under different states.
    std::string doc = rng() % 2 == 0 ? "{\\fonttbl{\\f1\\fcharset128 M;}{\\f2\\fcharset2 S;}}" : "";
    for (std::size_t r = 0; r < runs; ++r) {
        // Half the runs short, as between the words of markup.
        for (std::size_t n = rng() % 2 == 0 ? length(rng) % 8 : length(rng); n > 0; --n) {
            doc.push_back(letters[letter(rng)]);
        }
        doc += ends[end(rng)];
    }
    return doc;
}

// The runs of ASCII that go out a window or a chunk at a time, and the
// runs of characters that take escapes, braces and words that do nothing
// on the way, give the text that the same document gives one byte at a
// time, where no run is taken, and in blocks and room that cut them short.
TEST(Utf8Chunking, CharacterRunsAsByteAtATime) {
    std::mt19937 rng(20270104);
    for (int round = 0; round < 200; ++round) {
        const std::string doc = randomRunDocument(rng, 1 + round % 40);
        // This reading with the default sizes is the yardstick for all the others of the round.
        const std::string whole = utf8Text(doc);
        EXPECT_EQ(utf8Text(doc, 1, {1}), whole) << "one byte at a time, doc " << round;
        for (const std::uint32_t size : {17u, 63u, 65u, 100u, 150u}) {
            // Blocks are three bytes longer than the room so that the cuts in the source and in
            // the text drift apart. With 17 they fall at multiples of 20 and of 17, and in plain
            // ASCII, where a byte in is a byte out, they first meet at 340.
            EXPECT_EQ(utf8Text(doc, size, {size + 3}), whole)
                << "blocks and room of " << size << ", doc " << round;
        }
        lexivo::rtf::test::expectSameTextInAnyPieces(&utf8Text, doc, rng, round);
    }
}

// A document longer than the segment pipeline's threshold gives the same
// UTF-8 text as its parts do.
TEST(Utf8Chunking, LongDocument) {
    // Of the two spaces after \emdash the first is the word's delimiter and the second is text, so
    // the expected part has a single space there. Each part is a closed group, which keeps its
    // state from reaching the next one.
    std::string part = "{\\pard \\u1087?\\u1088?\\u1080? caf\\'e9 \\emdash  text\\par}";
    std::string doc = "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}}";
    std::string expected;
    const std::string partText = "\xd0\xbf\xd1\x80\xd0\xb8 caf\xc3\xa9 \xe2\x80\x94 text\r";
    // A part is 55 bytes of source and 22 of text, so the document comes to about 3.3 million
    // bytes and the text to 1.32 million. If the threshold is raised beyond that, the count has to
    // grow with it.
    for (int i = 0; i < 60000; ++i) {
        doc += part;
        expected += partText;
    }
    doc += "}";
    EXPECT_EQ(utf8Text(doc), expected);
}

// The one-hash lookup of both readings' rows gives what each table's own
// search gives, for every name of either table and for near misses.
TEST(Utf8Words, BothRowsFromOneLookup) {
    namespace rtf = lexivo::rtf;
    MemoryHost host("", 0);
    // An ASSERT, since the lookups below rely on what the creation sets up and would say nothing
    // useful without it.
    ASSERT_EQ(CreateFilteredStream(&host.record), 0u);  // fills the presence table
    // Near misses differ from real names by case, by a missing or an added letter, or by being
    // empty. The bytes 01 and ff lie outside the letters; where char is signed, ff is a negative
    // number, which a lookup that indexes by character must not use as it stands.
    std::vector<std::string> words = {"PAR", "pa", "pars", "", "a", "zz", "\x01", "\xff",
                                      "private", "ff", "uu", "fonttblx", "'", "*"};
    // Names from both tables go into one list, so a word known to only one of them also checks the
    // answer of the other for a name it lacks. A name in both is simply tried twice.
    for (const rtf::UnicodeWord& w : rtf::unicodeWords) {
        words.emplace_back(w.name);
    }
    for (const rtf::ControlWord& w : rtf::controlWords) {
        words.emplace_back(w.name);
    }
    for (const std::string& word : words) {
        const rtf::WordRows rows = rtf::findWordRows(word.c_str());
        EXPECT_EQ(rows.unicode, rtf::findUnicodeWord(word.c_str())) << word;
        EXPECT_EQ(rows.control, rtf::findControlWord(word.c_str())) << word;
    }
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
}

}  // namespace
