// Behaviour of the HTML filter, driven through its four exports over a
// memory source.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "filters/html/html_parser.h"
#include "filters/html/html_reference.h"
#include "filters/html/html_tables.h"
#include "filters/testkit/memory_host.h"

namespace lexivo::html {
namespace {

using testkit::convertBytes;
using testkit::MemoryHost;

// Converts a whole page and returns its text. The result codes are checked with EXPECT, which
// doesn't stop the test, so the caller still compares the text after a failed create or read.
std::string text(std::string_view html) {
    testkit::Conversion c = convertBytes(html);
    EXPECT_EQ(c.createResult, 0u);
    EXPECT_EQ(c.readResult, 0u);
    return c.text;
}

// Bytes outside printable ASCII become escapes, so a failure message shows exactly which control
// or Latin-1 byte differs: 13 gives \r, 0 gives \x00 and 0xE9 gives \xE9. The loop variable is
// unsigned because a signed char would turn 0xE9 negative and print more than two hex digits.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 13)
            out += "\\r";
        else if (c == 10)
            out += "\\n";
        else if (c < 32 || c >= 127) {
            // An escape takes four characters and the closing zero, which fits in eight.
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// One page and the text it must give. Both are std::string rather than C strings, so that a case
// can hold a zero byte (SmallestDecimal) or markup built up to a given length.
struct Case {
    const char* name;
    std::string html;
    std::string expected;
};

// GoogleTest finds this overload through the namespace of Case and prints the name instead of a
// dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Only carries the parameter. The result of convertBytes has the same name in testkit, which is
// why it is written as testkit::Conversion in this file.
class Conversion : public ::testing::TestWithParam<Case> {};

// Both sides go through printable, so bytes are compared in escaped form and a mismatch is
// readable.
TEST_P(Conversion, GivesExpectedBytes) {
    const Case& c = GetParam();
    EXPECT_EQ(printable(text(c.html)), printable(c.expected));
}

// The expected texts follow a few rules. A block tag gives CR, even after another CR. An inline
// tag gives one space, but none where the output already ends in white space or is still empty: in
// HeadTitleBody the title's end gives CR, </BODY> gives the last space and </HTML> nothing more. A
// white-space run keeps its first byte alone, so CR LF gives CR. A number keeps its low byte: 321
// is 256 + 65 and -191 is 65 - 256, so both give "A", while -$41 is -65 and gives 0xBF.
const Case cases[] = {
    // Head and title.
    {"HeadTitleBody", "<HTML><HEAD><TITLE>Doc</TITLE></HEAD><BODY>Text</BODY></HTML>",
     "Doc\rText "},
    {"TitleWithoutHeadHidesTheRest", "<TITLE>T</TITLE><P>text", "T\r"},
    {"EmptyTitle", "<HEAD><TITLE></TITLE></HEAD>x", "\rx"},
    {"HeadWithAttributesHidesNothing", "<HEAD PROFILE=x>a", "a"},
    {"BodyWithAttributesEndsTheHead", "<HEAD>hidden<BODY BGCOLOR=white>x", "x"},
    {"BodyPrefixIsNotBody", "<HEAD><BODYX>y</HEAD>z", "z"},
    {"LowerCaseHead", "<html><head><title>Doc</title><meta x></head>Text", "Doc\rText"},
    {"HeadTagsAreOrdinaryAfterTheHead", "<BODY>a<HEAD>b<TITLE>c", "a b c"},
    // Block tags against inline tags.
    {"BlockTags", "<P>One<BR>Two</P>", "\rOne\rTwo\r"},
    {"InlineTags", "x<B>y</B>z", "x y z"},
    {"InlineTagAtStartAddsNothing", "<B>x", "x"},
    {"BlockTagAfterBlockTag", "<P><P>a", "\r\ra"},
    {"BlockTagWithAttributes", "a<TABLE BORDER=1>b", "a\rb"},
    {"BlockTagNameEndsAtTab", "a<h1\tclass=x>b", "a\rb"},
    {"LowerCaseBlockTag", "a<br>b", "a\rb"},
    {"SelfClosingBreakIsInline", "a<BR/>b", "a b"},
    {"TableCellIsInline", "a<TD>b", "a b"},
    {"LongerNameIsInline", "a<PRE>b", "a b"},
    {"EndTagBlock", "a</FRAMESET>b</UL>c", "a\rb\rc"},
    // White space.
    {"CrLfBecomesCr", "a\r\nb", "a\rb"},
    {"LoneLineFeedStays", "a\nb", "a\nb"},
    {"SpaceRun", "a   b", "a b"},
    {"LeadingSpaceDropped", " \t\r\n x", "x"},
    {"SpaceAfterBlockTagDropped", "a<P>  \n b", "a\rb"},
    {"ControlBytesCountAsSpace",
     "a\x01\x02"
     "b",
     "a\x01"
     "b"},
    {"HighBytesAreText", "\xE9 \xE9", "\xE9 \xE9"},
    // Entities.
    {"LessAndGreater", "&lt;b&gt;", "<b>"},
    {"NoBreakSpaceIsSpace", "a&nbsp;b", "a b"},
    {"AccentedLetters", "&eacute;&Eacute;&yuml;&AElig;", "\xE9\xC9\xFF\xC6"},
    {"EntityNamesAreCaseSensitive", "x&EACUTE;y", "x y"},
    {"AmpersandEntityEndedBySpace", "&amp x", "&x"},
    {"UnknownEntityIsSpace", "AT&T rocks", "AT rocks"},
    {"SecondAmpersandDropsName", "&amp&lt;", " <"},
    {"EntityEndedByGreater", "&amp>x", "&x"},
    {"EntityEndedByTag", "&amp<B>x", "& x"},
    {"UnfinishedEntityAtEndDropped", "a&amp", "a"},
    {"LongEntityNameIsSpace", "a&" + std::string(300, 'a') + ";b", "a b"},
    // Numeric references.
    {"Decimal", "&#65;", "A"},
    {"DecimalKeepsLowByte", "&#321;", "A"},
    {"Hexadecimal", "&#$41;", "A"},
    {"HexadecimalLowerCase", "&#$4a;", "J"},
    {"XIsNoHexadecimal", "a&#x41;b", "a b"},
    {"Signs", "&#+65;&#-191;", "AA"},
    {"SignWithHexadecimal", "&#-$41;", "\xBF"},
    {"HexadecimalFullWidth", "&#$FFFFFF41;", "A"},
    {"HexadecimalBeyond32Bits", "a&#$100000041;b", "a b"},
    {"DecimalBeyond32Bits", "a&#2147483648;b", "a b"},
    {"SmallestDecimal", "a&#-2147483648;b", std::string("a\0b", 3)},
    {"EmptyNumber", "a&#;b&#$;c&#-;d", "a b c d"},
    {"HashBeforeEntityName", "&#amp;", "&"},
    // Scripts.
    {"ScriptWithFalseTag", "<SCRIPT>if (a<b) x();</SCRIPT>after", "after"},
    {"ScriptEndWithSpaceDoesNotEnd", "<SCRIPT>x</SCRIPT >y</SCRIPT>z", "z"},
    {"LowerCaseScriptWithAttributes", "a<script type=\"x\">b&amp;c</script>d", "a d"},
    {"ScriptBetweenWords", "a<SCRIPT>x</SCRIPT>b", "a b"},
    {"CommentInsideScript", "<SCRIPT><!-- </SCRIPT> --></SCRIPT>x", "x"},
    // Comments and empty constructs.
    {"Comment", "<!-- <P> -->text", "text"},
    {"EmptyComment", "<!---->x", "x"},
    {"ShortCommentNeedsEnd", "<!-->x-->y", "y"},
    {"DashesInsideComment", "<!-- a -- b --->c", "c"},
    {"EmptyTag", "a<>b", "ab"},
    {"BangOnly", "a<!>b", "ab"},
    {"BangDash", "a<!->b", "ab"},
    {"DoctypeIsOrdinaryTag", "<!DOCTYPE HTML>x<!DOCTYPE>y", "x y"},
    {"BangDashTag", "a<!-x>b", "a b"},
    {"UnclosedTagSwallowsRest", "a<B c", "a"},
    {"UnclosedCommentSwallowsRest", "a<!-- b", "a"},
    // Long tags are cut at 255 bytes and still end at their ">".
    {"LongBlockTag", "a<P " + std::string(296, 'x') + ">b", "a\rb"},
    {"LongInlineTag", "a<" + std::string(300, 'Q') + ">b", "a b"},
    {"LongScriptTag", "a<SCRIPT" + std::string(300, ' ') + ">x</SCRIPT>b", "a b"},
};

// Each case becomes a test of its own, listed under its name instead of an index. GoogleTest
// therefore needs the names to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Html, Conversion, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Most cases above are shorter than the sixteen bytes the fast loop needs. Repeated behind long
// visible text, each of them is also taken by that loop, and must still come out as the state
// tables say.
TEST(HtmlFastLoop, EveryCaseRepeatedAgreesWithTheStateTables) {
    for (const Case& c : cases) {
        // The two non-empty leads are longer than sixteen bytes; one is plain text and the other
        // has inline tags in it.
        for (const char* lead : {"", "Some visible text before ", "text <B>and</B> tags "}) {
            std::string page;
            // Twelve copies share one page, so the state one copy leaves reaches the next: the
            // open comment of "a<!-- b" swallows the copies behind it. That is why the expected
            // text comes from referenceText over the whole page and not from c.expected.
            for (int i = 0; i < 12; ++i) page += std::string(lead) + c.html + " ";
            EXPECT_EQ(printable(text(page)), printable(referenceText(page)))
                << c.name << " after \"" << lead << "\"";
        }
    }
}

// Each case after 0 to 47 bytes of text and white space, so that its markup
// and white-space runs fall at every place of the fast loop's sixteen-byte
// chunks, with room of every size around it.
TEST(HtmlFastLoop, EveryCaseAtEveryOffsetAgreesWithTheStateTables) {
    for (const Case& c : cases) {
        // 48 offsets move the case through three whole chunks of sixteen bytes.
        for (std::size_t before = 0; before < 48; ++before) {
            std::string page;
            // The pattern is nine bytes long and mixes letters with white space. What stands just
            // before the case thus changes with the offset: after 1 byte it is "a", after 4 a tab,
            // after 9 an "x".
            const std::string_view lead = "ab \t\r\n  x";
            for (std::size_t k = 0; k < before; ++k) page += lead[k % lead.size()];
            page += c.html;
            // The case is added twice: first with more than a chunk of text behind it, then at the
            // very end of the page, where the input stops right after it.
            page += " after the case, long enough for the fast loop  \n\n <P>x";
            page += c.html;
            // Computed once for both checks, because the text must not depend on how much room
            // each read call gets.
            const std::string expected = printable(referenceText(page));
            EXPECT_EQ(printable(text(page)), expected) << c.name << " after " << before;
            // The room per call runs from 17 to 64 bytes, so the output is cut at a different
            // place for each offset, and the joined pieces must still be the same text.
            EXPECT_EQ(printable(convertBytes(page, 17 + static_cast<std::uint32_t>(before)).text),
                      expected)
                << c.name << " after " << before << ", small room";
        }
    }
}

// ---------------------------------------------------------------------------
// Tables

std::vector<std::uint8_t> lengthPrefixed(std::string_view s) {
    // Zero-filled, so the bytes behind the text are 0. The text may be at most 255 bytes long:
    // byte 0 can hold no greater length, and 255 characters just fill the vector.
    std::vector<std::uint8_t> t(256);
    t[0] = static_cast<std::uint8_t>(s.size());
    std::memcpy(t.data() + 1, s.data(), s.size());
    return t;
}

// Worked for TABLE (84, 65, 66, 76, 69), doubling and adding at each step: 84, 233, 532, 1140,
// 2349. FRAMESET gives 18626, past the end of the slot table, and 18626 - 4 * 4096 = 2242 is its
// slot.
TEST(HtmlTables, TagHashValues) {
    EXPECT_EQ(tagHash(lengthPrefixed("P").data()), 80u);
    EXPECT_EQ(tagHash(lengthPrefixed("TABLE").data()), 2349u);
    EXPECT_EQ(tagHash(lengthPrefixed("FRAMESET").data()), 18626u);
    EXPECT_EQ(tagHash(lengthPrefixed("FRAMESET").data()) % 4096, 2242u);
    // Only the name counts.
    EXPECT_EQ(tagHash(lengthPrefixed("TABLE BORDER=1").data()), 2349u);
    // With length 0 the loop of tagHash never runs and the starting value comes back.
    EXPECT_EQ(tagHash(lengthPrefixed("").data()), 0u);
}

// Nothing here fills the slots, so this also checks that they were filled before the test ran.
TEST(HtmlTables, EachBlockTagOwnsItsSlot) {
    int used = 0;
    // Two tags in one slot would overwrite each other and bring the count below 37; a stray entry
    // would bring it above.
    for (std::size_t slot = 0; slot < tagSlotCount; ++slot) used += tagSlots[slot] != 0;
    EXPECT_EQ(used, 37);
    for (std::size_t row = 1; row <= breakTagCount; ++row) {
        const BreakTagRow& tag = breakTags[row - 1];
        // Slots hold row numbers from 1, because 0 marks an empty slot; hence the row - 1 when
        // indexing breakTags.
        EXPECT_EQ(tagSlots[tagHash(tag.name) % tagSlotCount], row);
        EXPECT_TRUE(isBreakTag(tag.name));
    }
}

TEST(HtmlTables, RefillingGivesSameSlots) {
    // A copy is needed because fillTagSlots clears and rewrites the same global table that
    // isBreakTag reads. Equal contents afterwards also mean that later tests find the table
    // unchanged.
    std::vector<std::uint8_t> before(tagSlots, tagSlots + tagSlotCount);
    fillTagSlots();
    EXPECT_EQ(std::vector<std::uint8_t>(tagSlots, tagSlots + tagSlotCount), before);
}

// The name must match in full. A space or tab ends it, so attributes don't matter, but "/" is
// above 32 and belongs to it, which makes "BR/" a different name. "PRE" and "FRAMESETX" begin with
// a block tag's name and must still fail, since the byte after that part is above 32.
TEST(HtmlTables, BlockTagTest) {
    const std::pair<const char*, bool> tags[] = {
        {"TABLE BORDER=1", true}, {"BR/", false}, {"TD", false}, {"P", true}, {"PRE", false},
        {"H1\tX", true},          {"/H7", true},  {"H8", false}, {"", false}, {"/", false},
        {"FRAMESETX", false},
    };
    for (const auto& [tag, expected] : tags) {
        EXPECT_EQ(isBreakTag(lengthPrefixed(tag).data()), expected) << tag;
    }
}

// A name of at most 8 bytes as the fast loop holds it: first byte lowest.
std::uint64_t nameWord(std::string_view name) {
    // Takes at most 8 bytes, as a ninth would be shifted by 64, which is undefined. "BR" (0x42,
    // 0x52) gives 0x5242. Each char is made unsigned before it is widened; otherwise a byte above
    // 127 could be sign-extended and set the bits of the places above it.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        word |= std::uint64_t{static_cast<std::uint8_t>(name[i])} << (8 * i);
    return word;
}

// The fixed names include both ends of the range. The empty name gives 0, and eight bytes of 0xFF
// give the largest sums: 2 * 255 + 255 = 765 in a pair, still below 2^10, and 255 * 255 = 65025 in
// total, which still fits the 16 bits kept by the shift.
TEST(HtmlTables, WordTagHashIsTagHash) {
    for (const char* name :
         {"", "P", "TABLE", "FRAMESET", "/FRAMESE", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"}) {
        const std::string_view n(name);
        EXPECT_EQ(wordTagHash(nameWord(n), static_cast<unsigned>(n.size())),
                  tagHash(lengthPrefixed(n).data()))
            << name;
    }
    // A fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 100000; ++round) {
        // Lengths from 0 to 8, the range wordTagHash accepts.
        std::string name(rng() % 9, ' ');
        // Bytes from 33 to 255. Lower ones are left out because tagHash stops at them, while
        // wordTagHash adds up the whole word, so the two would rightly differ.
        for (char& c : name) c = static_cast<char>(33 + rng() % 223);
        ASSERT_EQ(wordTagHash(nameWord(name), static_cast<unsigned>(name.size())),
                  tagHash(lengthPrefixed(name).data()))
            << printable(name);
    }
}

TEST(HtmlTables, BreakNameAgreesWithBreakTag) {
    // Every block tag, its neighbours by one letter or one byte of length,
    // and random names made of the letters block tags use.
    std::vector<std::string> names;
    for (const BreakTagRow& row : breakTags) {
        const std::string name(reinterpret_cast<const char*>(row.name + 1), row.name[0]);
        names.push_back(name);
        // For "P" this is the empty name, which must not count as a block tag either.
        names.push_back(name.substr(0, name.size() - 1));
        // Names that grow past eight bytes here, such as "FRAMESETX", are skipped by the
        // comparison loop below.
        names.push_back(name + "X");
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::string other = name;
            // The changed name may itself be a block tag: "H1" gives "I1", which is none, and
            // "H2", which is one. So no result is assumed here, and the loop below asks
            // isBreakTag.
            ++other[i];
            names.push_back(other);
        }
    }
    std::mt19937 rng(11);
    static const char letters[] = "/PBRCENTHLIADVFOMSU1234567";
    for (int round = 0; round < 20000; ++round) {
        std::string name(1 + rng() % 8, ' ');
        // The - 1 leaves out the closing zero of the array, which is not a byte a name can hold.
        for (char& c : name) c = letters[rng() % (sizeof letters - 1)];
        names.push_back(name);
    }
    // The same in lower and mixed case, and names of any bytes above 32:
    // isBreakName takes either case, the tag text is in upper case.
    for (std::size_t k = 0, count = names.size(); k < count; ++k) {
        // Copies, not references: push_back can move the vector's elements.
        std::string lower = names[k], mixed = names[k];
        for (std::size_t i = 0; i < lower.size(); ++i) {
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
            // Which places turn to lower case alternates from one name to the next: "TABLE"
            // becomes "tAbLe" at an even index and "TaBlE" at an odd one.
            if (i % 2 == k % 2) mixed[i] = lower[i];
        }
        names.push_back(lower);
        names.push_back(mixed);
    }
    for (int round = 0; round < 20000; ++round) {
        std::string name(1 + rng() % 3, ' ');
        // Reaches bytes that are neither letters nor digits but are changed by setting bit 5: "@"
        // (0x40) becomes 0x60, which no block tag's name contains, so the folding must not produce
        // a false match.
        for (char& c : name) c = static_cast<char>(33 + rng() % 223);
        names.push_back(name);
    }
    for (const std::string& name : names) {
        // Longer names don't fit in a word, and nameWord must not be given them.
        if (name.size() > 8) continue;
        std::string upper = name;
        // isBreakTag compares with the upper-case rows byte by byte, so it gets the name in upper
        // case, while the word forms below get it as it was generated and fold it themselves.
        for (char& c : upper) c = static_cast<char>(upperCaseMap[static_cast<std::uint8_t>(c)]);
        const bool expected = isBreakTag(lengthPrefixed(upper).data());
        ASSERT_EQ(isBreakName(nameWord(name)), expected) << name;
        // The 32-bit form, the same word in two halves.
        const std::uint64_t word = nameWord(name);
        // The low half holds the first four bytes: "TABLE" is split into "TABL" (0x4C424154) and
        // "E" (0x45). A name of up to four bytes has 0 as its high half.
        ASSERT_EQ(isBreakNameHalves(static_cast<std::uint32_t>(word),
                                    static_cast<std::uint32_t>(word >> 32)),
                  expected)
            << name;
    }
}

// The misses differ in kind. "AUML" has a first byte that begins entity names but matches no row
// in that letter case, "am" is only the start of "amp" and so differs in its length byte, and the
// empty name is turned away before its first character is looked at.
TEST(HtmlTables, EntityLookup) {
    EXPECT_EQ(findEntity(lengthPrefixed("nbsp").data())->value(), 32);
    EXPECT_EQ(findEntity(lengthPrefixed("yuml").data())->value(), 255);
    EXPECT_EQ(findEntity(lengthPrefixed("copy").data())->value(), 169);
    EXPECT_EQ(findEntity(lengthPrefixed("Auml").data())->value(), 196);
    EXPECT_EQ(findEntity(lengthPrefixed("AUML").data()), nullptr);
    EXPECT_EQ(findEntity(lengthPrefixed("am").data()), nullptr);
    EXPECT_EQ(findEntity(lengthPrefixed("").data()), nullptr);
    for (const EntityRow& row : entityRows) {
        // Comparing addresses also shows that no earlier row has the same name, since findEntity
        // returns the first match. It works across source files because entityRows is an inline
        // constant, a single object in the whole program.
        EXPECT_EQ(findEntity(row.name), &row);
    }
}

TEST(HtmlTables, UpperCaseMap) {
    for (int c = 0; c < 256; ++c) {
        // Only the ASCII letters move, by 97 - 65 = 32. Latin-1 letters such as 0xE9 stay as they
        // are.
        const int expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
        EXPECT_EQ(upperCaseMap[static_cast<std::uint8_t>(c)], expected);
    }
}

// ---------------------------------------------------------------------------
// The interface

TEST(HtmlInterface, AnnouncesHtmAndHtml) {
    // The list is a run of zero-terminated strings closed by an empty one: 3 + 1 + 4 + 1 + 1 = 10
    // bytes. Both strings are built with an explicit length, as they would otherwise end at the
    // first zero.
    const char* list = GetFilterExtensions();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list, 10), std::string("HTM\0HTML\0\0", 10));
}

TEST(HtmlInterface, ZeroedRecordGives87) {
    MemoryHost host("");
    FilteredStream& stream = host.record;
    std::uint8_t area[16];
    // Starts at a value the call can't leave by chance, so the 0 expected below shows that
    // produced is written even when the call is refused.
    std::uint32_t produced = 99;
    EXPECT_EQ(ReadFilteredStream(&stream, area, sizeof area, &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(CloseFilteredStream(&stream), 87u);
    // A refused call must not touch the source.
    EXPECT_EQ(host.readCalls, 0u);
}

TEST(HtmlInterface, CreateReadCloseLifecycle) {
    MemoryHost host("<P>Hi");
    FilteredStream& stream = host.record;
    stream.FilterState = &host;  // stale value: Create must overwrite it
    ASSERT_EQ(CreateFilteredStream(&stream), 0u);
    ASSERT_NE(stream.FilterState, nullptr);
    EXPECT_EQ(host.readCalls, 0u);  // nothing is read before the first read call
    auto* state = static_cast<HtmlStreamState*>(stream.FilterState);
    EXPECT_EQ(state->scanIndex, 0);
    EXPECT_EQ(state->lastIndex, -1);
    EXPECT_EQ(state->scanState, InText);
    // The output counts as already ending in a space, which fits the cases where leading white
    // space and a leading inline tag add nothing.
    EXPECT_EQ(state->lastEmitted, 32);

    std::uint8_t area[64];
    std::uint32_t produced = 0;
    ASSERT_EQ(ReadFilteredStream(&stream, area, sizeof area, &produced), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), produced), "\rHi");
    // Finished: further reads produce nothing.
    for (int i = 0; i < 2; ++i) {
        // produced still holds 3 from the read above, so the first of these calls has to set it to
        // 0 itself.
        ASSERT_EQ(ReadFilteredStream(&stream, area, sizeof area, &produced), 0u);
        EXPECT_EQ(produced, 0u);
    }
    EXPECT_EQ(CloseFilteredStream(&stream), 0u);
    EXPECT_EQ(stream.FilterState, nullptr);
    // After the close the record is back in the state of one that was never created, so a second
    // close and a read are both refused.
    EXPECT_EQ(CloseFilteredStream(&stream), 87u);
    EXPECT_EQ(ReadFilteredStream(&stream, area, sizeof area, &produced), 87u);
}

TEST(HtmlInterface, EmptySourceGivesNoText) {
    testkit::Conversion c = convertBytes("");
    EXPECT_EQ(c.createResult, 0u);
    EXPECT_EQ(c.readResult, 0u);
    EXPECT_EQ(c.text, "");
    // The call that yields nothing is counted too, so an empty source takes exactly one.
    EXPECT_EQ(c.calls, 1u);
}

TEST(HtmlInterface, ReadErrorPassesThroughWithEarlierText) {
    // Blocks of 4 bytes: the first read call fills its 6-byte room from two
    // blocks and leaves "gh" unscanned; the next call scans those, then its
    // block read fails.
    MemoryHost host("abcdefghijkl");
    host.readSizes = {4};
    // The third block read fails, the one that would have brought "ijkl".
    host.failReadAt = 3;
    host.failReadCode = 38;
    FilteredStream& stream = host.record;
    ASSERT_EQ(CreateFilteredStream(&stream), 0u);
    std::uint8_t area[6];
    std::uint32_t produced = 0;
    ASSERT_EQ(ReadFilteredStream(&stream, area, 6, &produced), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), produced), "abcdef");
    // The error code and the last two bytes arrive from the same call, so a caller has to take the
    // produced text before it acts on the code.
    EXPECT_EQ(ReadFilteredStream(&stream, area, 6, &produced), 38u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), produced), "gh");
    // A failed read leaves the stream open, and it still has to be closed.
    EXPECT_EQ(CloseFilteredStream(&stream), 0u);
}

TEST(HtmlInterface, FailingFirstReadGivesItsCode) {
    MemoryHost host("abc");
    host.failReadAt = 1;
    host.failReadCode = 5;
    FilteredStream& stream = host.record;
    ASSERT_EQ(CreateFilteredStream(&stream), 0u);
    std::uint8_t area[8];
    std::uint32_t produced = 7;
    EXPECT_EQ(ReadFilteredStream(&stream, area, 8, &produced), 5u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(CloseFilteredStream(&stream), 0u);
}

// A host that claims more bytes than asked for must not make the scanner
// leave its input block.
ResultCode LEXIVO_CALL overclaimingRead(FilteredStream* stream, void* buffer, std::uint32_t count,
                                        std::uint32_t* bytesRead) {
    // HostSource points to the test's call counter here, not to a MemoryHost.
    auto& calls = *static_cast<int*>(stream->HostSource);
    *bytesRead = 0;
    // From the second call on it reports 0 bytes with success, which ends the input.
    if (calls++ > 0) return 0;
    std::memset(buffer, 'x', count);
    *bytesRead = 0xFFFFFFF0u;
    return 0;
}

TEST(HtmlInterface, OverclaimingHostStaysInsideTheBlock) {
    int calls = 0;
    FilteredStream stream;
    // The record is built by hand, so it is cleared first and then gets only the two fields this
    // read function needs.
    std::memset(&stream, 0, sizeof stream);
    stream.HostSource = &calls;
    stream.ReadSource = overclaimingRead;
    ASSERT_EQ(CreateFilteredStream(&stream), 0u);
    // Room for two blocks, so that the size of the output area can't be what limits the result.
    std::vector<std::uint8_t> area(2 * StreamBlockSize);
    std::uint32_t produced = 0;
    ASSERT_EQ(ReadFilteredStream(&stream, area.data(), static_cast<std::uint32_t>(area.size()),
                                 &produced),
              0u);
    // One block of "x" is what was really written, and each "x" gives one byte of text. Anything
    // more would come from beyond the block.
    EXPECT_EQ(produced, StreamBlockSize);
    EXPECT_EQ(CloseFilteredStream(&stream), 0u);
}

TEST(HtmlInterface, OneCallReadsManyBlocksWhenTheyGiveNoText) {
    // A comment spanning many blocks, then text: the first call must not
    // come back empty before the text.
    std::string html = "<!--" + std::string(5 * StreamBlockSize, 'c') + "-->tail";
    testkit::Conversion c = convertBytes(html);
    EXPECT_EQ(c.text, "tail");
    // One call that skips the comment and gives "tail", then the empty one that ends the reading.
    EXPECT_EQ(c.calls, 2u);
}

TEST(HtmlInterface, CallsNeverOverrunAndSplitLongText) {
    // The length is no multiple of the block size, so the last block is a partial one, and with
    // room for 1000 bytes a block is spread over several calls. Plain letters pass unchanged, so
    // the output must equal the input.
    std::string html(3 * StreamBlockSize + 17, 'a');
    testkit::Conversion c = convertBytes(html, 1000);
    EXPECT_FALSE(c.contractBroken);
    EXPECT_EQ(c.text, html);
}

// ---------------------------------------------------------------------------
// Real pages

std::string readFixture(const char* name) {
    // Opened in binary mode so that the filter gets the page's line ends as stored, without
    // translation by the platform.
    std::ifstream in(std::string(LEXIVO_SOURCE_DIR) + "/filters/html/testdata/" + name,
                     std::ios::binary);
    std::stringstream s;
    // A file that can't be opened leaves the result empty, and the size checks in the tests below
    // catch that.
    s << in.rdbuf();
    return s.str();
}

TEST(HtmlRealPage, ZlibUsageExampleReadsAsText) {
    // The bundled sample page is the test's fixture too.
    const std::string html = readFixture("../../../samples/tagsieve-zlib-usage.htm");
    // Stops the test if the page was not found. The checks for absent markup would otherwise pass
    // on an empty text.
    ASSERT_GT(html.size(), 20000u);
    const std::string out = text(html);
    // The title comes first on its own line; the head's comment and meta tag
    // leave nothing.
    EXPECT_EQ(out.rfind("zlib Usage Example\r", 0), 0u) << printable(out.substr(0, 60));
    EXPECT_EQ(out.find("Copyright (c) 2004, 2005 Mark Adler.  "), std::string::npos);
    EXPECT_NE(out.find("We often get questions about how the deflate() and inflate() functions "
                       "should be used."),
              std::string::npos);
    // Entities in the code listing come out as characters.
    EXPECT_NE(out.find("#include <stdio.h>"), std::string::npos);
    // A further line of the listing, this time with quote-free C punctuation that must pass
    // through untouched.
    EXPECT_NE(out.find("if (argc == 1) {"), std::string::npos);
    EXPECT_NE(out.find("strm.avail_in = fread(in, 1, CHUNK, source);"), std::string::npos);
    // No markup is left, and no line feed is added beyond the page's own.
    EXPECT_EQ(out.find("<tt>"), std::string::npos);
    EXPECT_EQ(out.find("href="), std::string::npos);
    EXPECT_EQ(out.find("&lt;"), std::string::npos);
    // A CR LF pair in the output would mean that a white-space run kept more than its first byte,
    // or that one was kept after a block tag's CR.
    EXPECT_EQ(out.find("\r\n"), std::string::npos);
    EXPECT_NE(out.find("Last modified 11 December 2005"), std::string::npos);
}

TEST(HtmlRealPage, ExpatReferenceReadsAsText) {
    const std::string html = readFixture("expat_reference.html");
    ASSERT_GT(html.size(), 50000u);
    const std::string out = text(html);
    EXPECT_EQ(out.find("Permission is"), std::string::npos);  // licence comment in the head
    // rfind with position 0 can match only at the very start, so this is a test for the beginning
    // of the text.
    EXPECT_EQ(out.rfind("Expat XML Parser\r", 0), 0u) << printable(out.substr(0, 60));
    EXPECT_NE(out.find("XML_Parser XMLCALL"), std::string::npos);
    EXPECT_EQ(out.find("<div"), std::string::npos);
    // An entity left undecoded would show up here in its source form.
    EXPECT_EQ(out.find("&amp;"), std::string::npos);
}

}  // namespace
}  // namespace lexivo::html
