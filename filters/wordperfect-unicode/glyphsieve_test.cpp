// Tests of the WordPerfect Unicode reading, driven through its exports with
// the in-memory host: documents of every version built here from the
// formats' layouts, the committed fixtures (whose texts libwpd's wpd2text
// gives too, but for the blanks that WordPerfect 6 stores as 0x20), the text
// whatever the read sizes and the room per call, and the failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/testkit/memory_host.h"
#include "filters/wordperfect-unicode/text_collector.h"
#include "testing/files.h"

namespace {

using lexivo::ResultCode;
using lexivo::testkit::Conversion;
using lexivo::testkit::MemoryHost;

// Binds the text form so that the two-argument export fits the create slot of FilterEntryPoints,
// which passes the stream alone.
ResultCode LEXIVO_CALL CreateUtf8(lexivo::FilteredStream* Stream) {
    return CreateFilteredStreamAs(Stream, lexivo::TextFormUtf8);
}

const lexivo::testkit::FilterEntryPoints utf8Filter = {&GetFilterExtensions, &CreateUtf8,
                                                        &ReadFilteredStream, &CloseFilteredStream};

// The read sizes have to be in the host before convert runs, because creating the conversion
// already reads the source.
Conversion Convert(const std::string& bytes, const std::vector<std::uint32_t>& rooms = {},
                   std::vector<std::uint32_t> readSizes = {}) {
    MemoryHost host(bytes);
    host.readSizes = std::move(readSizes);
    return lexivo::testkit::convert(utf8Filter, host, rooms);
}

// Low byte first: Le16(30) gives 1E 00. The value must stay below 0x10000, as higher bits are cut
// off. The braces list single characters, so a zero byte is kept instead of ending the string.
std::string Le16(unsigned value) { return {char(value & 0xFF), char(value >> 8)}; }
std::string Le32(unsigned value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

// A WordPerfect 6 document: the header, one index block that counts itself,
// and the document area.
std::string Wp6(const std::string& area) {
    // The index takes 2 + 2 + 10 = 14 bytes and the header 16, so the offset written below is 30,
    // where the area begins. Literals with zero bytes need an explicit length, or the string would
    // end at the first zero.
    const std::string index = std::string("\x02\x00", 2) + Le16(1) + std::string(10, '\0');
    // Bytes 9 and 10 of the header come out as 0x0A and 0x02, the pair
    // HostStream::ServeWp6BlanksAsSpaces asks for before it looks for blanks stored as 0x20.
    return std::string("\xFFWPC", 4) + Le32(16 + 14) + std::string("\x01\x0A\x02\x01", 4) +
           Le16(0) + Le16(16) + index + area;
}

// A WordPerfect 5.1 document: the header and the document area at once.
std::string Wp5(const std::string& area) {
    // The area offset is 16, straight after the header. Byte 10 is 0 here, so the search for
    // WordPerfect 6 blanks gives up at the header and 0x20 reaches the reader unchanged.
    return std::string("\xFFWPC", 4) + Le32(16) + std::string("\x01\x0A\x00\x01", 4) + Le16(0) +
           Le16(0) + area;
}

// An extended character: its number comes first, then its set, between two equal code bytes.
// X6(41, 1) is F0 29 01 F0, the e with an acute accent. The four bytes match the length HostStream
// steps over for 0xF0.
std::string X6(int number, int set) { return {'\xF0', char(number), char(set), '\xF0'}; }
std::string X5(int number, int set) { return {'\xC0', char(number), char(set), '\xC0'}; }

// These strings must stay above the case tables: objects in one source file are initialised from
// top to bottom, and the tables join them into documents while they are being built.
const std::string Hrt6 = "\xCC";
const std::string Sp6 = "\x80";
const std::string Hrt5 = "\x0A";

std::string Fixture(const std::string& name) {
    return lexivo::test::ReadBytes(std::string(LEXIVO_SOURCE_DIR) +
                                   "/filters/wordperfect-unicode/testdata/" + name);
}

// The document is a std::string because it holds zero bytes. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores only.
struct TextCase {
    const char* name;
    std::string document;
    std::string text;
};

// GoogleTest finds this by the argument's type and prints the case name; without it a failure
// would show the raw bytes of the structure.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// In the case with 0x20 inside a function, D4 03 is followed by the length 0B 00, so the blank
// search steps 11 bytes at once, over the 0x20 at byte 7, and marks only the blank between b and
// c. In the last case the literal is split after \x9D because the b of "bold" is a hex digit and
// would be taken into the escape.
const TextCase textCases[] = {
    {"wp6_accents", Wp6("Caf" + X6(41, 1) + Sp6 + "na" + X6(53, 1) + "ve" + Hrt6),
     "Caf\u00E9 na\u00EFve\r"},
    {"wp6_typographic_quotes",
     Wp6(X6(32, 4) + "a" + X6(31, 4) + Sp6 + X6(29, 4) + "b" + X6(28, 4) + Hrt6),
     "\u201Ca\u201D \u2018b\u2019\r"},
    {"wp6_dashes", Wp6("1" + X6(33, 4) + "2" + X6(34, 4) + "3" + Hrt6), "1\u20132\u20143\r"},
    {"wp6_greek", Wp6(X6(0, 8) + X6(1, 8) + X6(3, 8) + X6(7, 8) + Hrt6),
     "\u0391\u03B1\u03B2\u03B3\r"},
    {"wp6_symbols", Wp6(X6(1, 6) + X6(19, 6) + X6(3, 4) + X6(23, 4) + Hrt6),
     "\u00B1\u221E\u2022\u00A9\r"},
    {"wp6_cyrillic", Wp6(X6(8, 10) + X6(1, 10) + Hrt6), "\u0414\u0430\r"},
    {"wp6_compact_international_codes", Wp6(std::string("\x01\x02\x14", 3) + Hrt6),
     "\u00E5\u00C5\u00F1\r"},
    {"wp6_blanks_stored_as_0x20", Wp6("This essay can" + Hrt6 + "be adapted." + Hrt6),
     "This essay can\rbe adapted.\r"},
    {"wp6_0x20_inside_a_function_is_not_a_blank",
     Wp6("a" + std::string("\xD4\x03\x0B\x00\x00\x01\x00\x20\x0B\x00\xD4", 11) + "b c" + Hrt6),
     "ab c\r"},
    {"wp6_soft_and_hard_returns", Wp6("one" + Hrt6 + Hrt6 + "two" + Hrt6), "one\r\rtwo\r"},
    {"wp5_accents_quotes_greek",
     Wp5("Caf" + X5(41, 1) + " " + X5(32, 4) + "q" + X5(31, 4) + " " + X5(1, 8) + Hrt5),
     "Caf\u00E9 \u201Cq\u201D \u03B1\r"},
    {"wp5_space_is_0x20", Wp5("two words" + Hrt5), "two words\r"},
    {"wp42_codes", "WordPerfect 4.2 \x9D" "bold\x9C text\x0Aline\x0A",
     "WordPerfect 4.2 bold text\rline\r"},
};

class Text : public ::testing::TestWithParam<TextCase> {};

// All three results are checked as well as the text, so a case also fails if the right text comes
// with an error from reading or closing.
TEST_P(Text, ReadsItsCharacters) {
    const TextCase& c = GetParam();
    const Conversion result = Convert(c.document);
    EXPECT_EQ(result.createResult, 0u);
    EXPECT_EQ(result.readResult, 0u);
    EXPECT_EQ(result.closeResult, 0u);
    EXPECT_EQ(result.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Text, ::testing::ValuesIn(textCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             return std::string(info.param.name);
                         });

// The fixtures, with the texts wpd2text gives for them (line ends as CR);
// for the notes, wpd2text's text with the header and the footer left out
// and each note gathered after the body instead of after its paragraph.
struct FixtureCase {
    const char* file;
    const char* text;
};

const FixtureCase fixtures[] = {
    {"wp6-characters.wpd",
     "Caf\u00E9 au lait, \u201Cquoted\u201D and \u2018single\u2019\r"
     "en \u2013 em \u2014 dashes\r"
     "Greek \u03B1\u03B2\u03B3, symbols \u00B1\u221E, Cyrillic \u0434\u0430\r"},
    {"wp6-blanks.wpd", "This essay can be adapted\rto any length.\r"},
    {"wp6-ascii.wpd",
     "Plain text in WordPerfect 6, with punctuation: (a) and [b].\rA second paragraph.\r"},
    {"wp5-characters.wpd",
     "Caf\u00E9 au lait, \u201Cquoted\u201D\rGreek \u03B1\u03B2\u03B3 and en \u2013 dash\r"},
    {"wp42-text.wpd", "WordPerfect 4.2 text with bold words\rand a\ttab.\r"},
    {"wp5-notes.wpd", "Body[1] after\rMore[2]\r\r[1] Note one.\r[2] End note.\r"},
};

TEST(Fixtures, GiveTheirTextWhateverReadSizesAndRoom) {
    struct Split {
        std::uint32_t room;
        std::vector<std::uint32_t> readSizes;
    } splits[] = {
        {lexivo::StreamBlockSize, {}}, {1, {}}, {3, {1}}, {7, {5, 17}}, {4096, {16, 1, 300}},
        {65535, {65535, 2}},
    };
    for (const FixtureCase& f : fixtures) {
        const std::string bytes = Fixture(f.file);
        // Stops here if a fixture is empty, before its bytes are tried against every split.
        ASSERT_FALSE(bytes.empty()) << f.file;
        for (const Split& split : splits) {
            // A new host for each split, since a conversion leaves the source wherever its last
            // read ended.
            MemoryHost host(bytes);
            host.readSizes = split.readSizes;
            const Conversion result = lexivo::testkit::convert(utf8Filter, host, {split.room});
            EXPECT_EQ(result.createResult, 0u) << f.file << " room " << split.room;
            EXPECT_EQ(result.readResult, 0u) << f.file << " room " << split.room;
            EXPECT_FALSE(result.contractBroken) << f.file << " room " << split.room;
            EXPECT_EQ(result.text, f.text) << f.file << " room " << split.room;
            EXPECT_EQ(host.badReadRequests, 0u) << f.file;
            // The conversion hangs on FilterState, so a null pointer afterwards shows that closing
            // let go of it.
            EXPECT_EQ(host.record.FilterState, nullptr) << f.file;
        }
    }
}

// A document longer than a window, read in odd sizes: the text is the same
// as when read whole, a character straddling every window edge included.
TEST(Windows, TextIsTheSameWhateverReadSizesAndRoom) {
    // Text and area grow in step. Each line ends in two extended characters of four bytes each,
    // and the growing number of digits shifts them, so window edges fall at different places
    // within the codes.
    std::string area, text;
    for (int i = 0; i < 12000; ++i) {
        area += "line" + std::to_string(i) + Sp6 + X6(41, 1) + X6(1, 8) + Hrt6;
        text += "line" + std::to_string(i) + " \u00E9\u03B1\r";
    }
    const std::string document = Wp6(area);
    // The document is 216920 bytes long. The check keeps the test meaningful if StreamBlockSize is
    // raised, as a document within one window would cross no edge.
    ASSERT_GT(document.size(), 3u * lexivo::StreamBlockSize);
    // Short reads push the windows off their 4096-byte alignment: after 7 bytes read at offset 0,
    // HostStream goes on with a window that starts at 7. A read of 3 bytes does not even hold the
    // whole four-byte signature.
    const std::vector<std::vector<std::uint32_t>> readSizes = {{}, {7, 65535}, {3, 65535}, {70, 4097}};
    const std::vector<std::uint32_t> rooms = {65536, 1, 2, 3, 1000, 65535};
    for (const auto& sizes : readSizes) {
        for (std::uint32_t room : rooms) {
            const Conversion result = Convert(document, {room}, sizes);
            EXPECT_EQ(result.createResult, 0u);
            EXPECT_EQ(result.text, text) << "room " << room;
        }
    }
}

TEST(Forms, OnlyUtf8IsOffered) {
    for (std::uint32_t form : {lexivo::TextFormCodePage, 2u, 0xFFFFFFFFu}) {
        const std::string document = Wp6("a" + Hrt6);
        MemoryHost host(document);
        // Any non-null pointer will do: it shows that a refused form clears FilterState, which a
        // null start could not prove.
        host.record.FilterState = &host;
        EXPECT_EQ(CreateFilteredStreamAs(host.stream(), form), 87u) << form;
        EXPECT_EQ(host.record.FilterState, nullptr);
        // The form is refused before the source is touched.
        EXPECT_EQ(host.readCalls, 0u);
    }
}

TEST(Failures, AreReportedAndLeaveNoState) {
    struct Case {
        const char* name;
        std::string document;
        // Which host call fails, counted from 1; 0 lets them all succeed.
        std::uint32_t failReadAt, failSeekAt;
        ResultCode result;
    } cases[] = {
        {"empty source", "", 0, 0, 13},
        {"not a document", std::string("\x00\x01\x02\xFF\xFE", 5), 0, 0, 13},
        {"signature without a document", std::string("\xFFWPC", 4), 0, 0, 13},
        {"first read fails", Wp6("a" + Hrt6), 1, 0, 5},
        {"a seek fails", Wp6(std::string(70000, 'x') + Hrt6), 0, 1, 5},
        {"a later read fails", Wp6(std::string(70000, 'x') + Hrt6), 2, 0, 5},
    };
    // Contents that cannot be read give 13, while a failing host call gives the host's own code,
    // here 5. A short document fits in one window, where HostStream moves without the host; the
    // bodies of 70000 bytes make it call the host again.
    for (const Case& c : cases) {
        MemoryHost host(c.document);
        host.failReadAt = c.failReadAt;
        host.failReadCode = 5;
        host.failSeekAt = c.failSeekAt;
        host.failSeekCode = 5;
        // Even the failure of a later read is reported by the create call, so the source has been
        // read before any text is asked for.
        EXPECT_EQ(CreateFilteredStreamAs(host.stream(), lexivo::TextFormUtf8), c.result) << c.name;
        // A failed create leaves nothing to close.
        EXPECT_EQ(host.record.FilterState, nullptr) << c.name;
    }
}

TEST(Lifecycle, ZeroedRecordHasNoConversion) {
    MemoryHost host("abc");
    std::uint8_t area[8];
    // Starts at 5 so that the zero below proves the failing call wrote it.
    std::uint32_t produced = 5;
    EXPECT_EQ(ReadFilteredStream(host.stream(), area, sizeof area, &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(CloseFilteredStream(host.stream()), 87u);
    // The list ends with an empty string, hence two zero bytes after WPD. Both strings are built
    // with a length of 5, because a plain conversion would stop at the first zero.
    EXPECT_EQ(std::string(GetFilterExtensions(), 5), std::string("WPD\0\0", 5));
}

TEST(Lifecycle, ExhaustedConversionGivesNothingMore) {
    const std::string document = Wp6("ab" + Hrt6);
    MemoryHost host(document);
    ASSERT_EQ(CreateFilteredStreamAs(host.stream(), lexivo::TextFormUtf8), 0u);
    char area[16];
    std::uint32_t produced = 0;
    // No room gives success and no bytes, and uses up nothing: the next call still returns the
    // whole text. A count of zero therefore means the end only when there was room.
    EXPECT_EQ(ReadFilteredStream(host.stream(), area, 0, &produced), 0u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(ReadFilteredStream(host.stream(), area, sizeof area, &produced), 0u);
    EXPECT_EQ(std::string(area, produced), "ab\r");
    EXPECT_EQ(ReadFilteredStream(host.stream(), area, sizeof area, &produced), 0u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(CloseFilteredStream(host.stream()), 0u);
    // The first close cleared the conversion, so a second one is refused like a record that never
    // had one.
    EXPECT_EQ(CloseFilteredStream(host.stream()), 87u);
}

// What libwpd reports, as the text collector turns it into text: notes
// gathered after the body with their numbers, headers, footers and comments
// left out.
struct Report {
    // CloseNote ends footnotes and endnotes alike; the test sends closeFootnote for both.
    enum What { Text, Paragraph, LineBreak, Tab, Space, Footnote, Endnote, CloseNote, Header,
                CloseHeader, Comment, CloseComment };
    What what;
    // The text to insert or, for a note, its number. Empty means that the note is reported without
    // a number.
    const char* text = "";
};

struct CollectorCase {
    const char* name;
    std::vector<Report> reports;
    std::string text;
};

void PrintTo(const CollectorCase& c, std::ostream* os) { *os << c.name; }

// When there are notes, the body's last line is ended if it was still open, an empty line follows,
// and each note ends its own line: "x" with two unnumbered endnotes gives x[1][2], an empty line,
// then [1] first and [2] second. Without notes nothing is added, so a lone "t" stays "t". A note
// inside a header leaves neither mark nor text.
const CollectorCase collectorCases[] = {
    {"paragraphs_breaks_tabs_spaces",
     {{Report::Text, "a"}, {Report::Tab}, {Report::Text, "b"}, {Report::Space}, {Report::LineBreak},
      {Report::Text, "c"}, {Report::Paragraph}},
     "a\tb \rc\r"},
    {"footnote_gathered_after_the_body",
     {{Report::Text, "Body"}, {Report::Footnote, "1"}, {Report::Text, "Note one."},
      {Report::Paragraph}, {Report::CloseNote}, {Report::Text, " goes on."}, {Report::Paragraph}},
     "Body[1] goes on.\r\r[1] Note one.\r"},
    {"endnotes_numbered_in_turn_without_a_number",
     {{Report::Text, "x"}, {Report::Endnote}, {Report::Text, "first"}, {Report::CloseNote},
      {Report::Endnote}, {Report::Text, "second"}, {Report::CloseNote}},
     "x[1][2]\r\r[1] first\r[2] second\r"},
    {"a_note_within_a_note_joins_it",
     {{Report::Footnote, "3"}, {Report::Text, "outer "}, {Report::Footnote, "4"},
      {Report::Text, "inner"}, {Report::CloseNote}, {Report::CloseNote}, {Report::Text, "after"}},
     "[3]after\r\r[3] outer inner\r"},
    {"headers_and_comments_are_left_out",
     {{Report::Header}, {Report::Text, "Running head"}, {Report::Footnote, "9"},
      {Report::Text, "its note"}, {Report::CloseNote}, {Report::Paragraph}, {Report::CloseHeader},
      {Report::Text, "text"}, {Report::Comment}, {Report::Text, "remark"}, {Report::CloseComment},
      {Report::Paragraph}},
     "text\r"},
    {"unbalanced_closes_change_nothing",
     {{Report::CloseNote}, {Report::CloseHeader}, {Report::Text, "t"}}, "t"},
};

class Collector : public ::testing::TestWithParam<CollectorCase> {};

TEST_P(Collector, GivesTheText) {
    lexivo::wordperfect_unicode::TextCollector collector;
    for (const Report& r : GetParam().reports) {
        librevenge::RVNGPropertyList note;
        // The property is left out for an empty text, which makes the collector count the note
        // itself. Reports other than notes ignore the list.
        if (*r.text != '\0') note.insert("librevenge:number", r.text);
        switch (r.what) {
        case Report::Text: collector.insertText(r.text); break;
        case Report::Paragraph: collector.closeParagraph(); break;
        case Report::LineBreak: collector.insertLineBreak(); break;
        case Report::Tab: collector.insertTab(); break;
        case Report::Space: collector.insertSpace(); break;
        case Report::Footnote: collector.openFootnote(note); break;
        case Report::Endnote: collector.openEndnote(note); break;
        case Report::CloseNote: collector.closeFootnote(); break;
        case Report::Header: collector.openHeader({}); break;
        case Report::CloseHeader: collector.closeHeader(); break;
        case Report::Comment: collector.openComment({}); break;
        case Report::CloseComment: collector.closeComment(); break;
        }
    }
    // Taken once, after the last report, since the notes can follow the body only when the body is
    // complete.
    EXPECT_EQ(collector.TakeText(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Collector, ::testing::ValuesIn(collectorCases),
                         [](const ::testing::TestParamInfo<CollectorCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
