/*
 * Feeds small RTF, HTML and FidoNet texts to the three sniffers and checks both the guess and that
 * it does not depend on how the bytes are cut into blocks. Guess runs a fresh sniffer over one
 * text; ExpectSameInAnyBlocks repeats that with fixed and pseudo-random block sizes. The table
 * tests call both for each row, so state lost between blocks can be told from a wrong rule. The
 * last test has no expected names and takes the whole-text guess as its reference.
 */
#include "viewer/sniffers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace viewer {
namespace {

// The guess after feeding the text in blocks of the given size (0: whole),
// stopping once the sniffer has settled, as the viewer does.
template <typename Sniffer>
std::string Guess(const std::string& text, std::size_t block = 0) {
    Sniffer sniffer;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // A step of zero would keep the loop at the same byte. One more than the length gives a single
    // block, which the min below cuts back: 5 bytes make a block of 6 and an n of 5.
    if (block == 0) block = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += block) {
        const std::size_t n = std::min(block, text.size() - at);
        if (sniffer.Feed(bytes + at, n)) break;
    }
    return std::string(sniffer.Charset());
}

// The same guess whatever the block sizes, and whatever splits a random
// generator makes.
template <typename Sniffer>
void ExpectSameInAnyBlocks(const std::string& text, const std::string& expected) {
    // Size 1 puts a block end after each byte, 1023 and 1024 cut just before and at the end of the
    // HTML prescan, and 4096 takes the longest text used here whole (120 pieces of at most 29
    // bytes are 3,480).
    for (std::size_t block : {1u, 2u, 3u, 5u, 7u, 16u, 100u, 1023u, 1024u, 4096u}) {
        EXPECT_EQ(Guess<Sniffer>(text, block), expected) << "block " << block << ": " << text;
    }
    // Seeding with the length gives a text the same splits on each run, so a failure can be
    // repeated.
    std::mt19937 random(static_cast<unsigned>(text.size()));
    for (int round = 0; round < 20; ++round) {
        Sniffer sniffer;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t at = 0;
        while (at < text.size()) {
            // Blocks of 1 to 40 bytes: the added 1 rules out an empty block, which would leave the
            // loop in place.
            const std::size_t n = std::min<std::size_t>(1 + random() % 40, text.size() - at);
            if (sniffer.Feed(bytes + at, n)) break;
            at += n;
        }
        EXPECT_EQ(sniffer.Charset(), expected) << "random blocks: " << text;
    }
}

// \ansi alone gives no guess. A code page number has to be ended by a byte that cannot belong to
// it: \ansicpg1251 at the end of the text stays open, while a following backslash closes it.
// Blanks and line ends before the first brace are passed over, but a byte-order mark there leaves
// the text without a guess.
TEST(RtfSniffer, HeaderWords) {
    const struct {
        const char* text;
        const char* charset;
    } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}", "CP1251"},
        {"{\\rtf1\\ansi\\ansicpg1252 Hello}", "CP1252"},
        {"\r\n {\\rtf1\r\n\\ansi\r\n\\ansicpg866\r\n}", "CP866"},
        {"{\\rtf1\\mac\\deff0 text}", "MACINTOSH"},
        {"{\\rtf1\\pc text}", "CP437"},
        {"{\\rtf1\\pca text}", "CP850"},
        {"{\\rtf1\\mac\\ansicpg1250 x}", "CP1250"},  // the code page wins
        {"{\\rtf1\\ansi\\ansicpg9999 x}", ""},       // unlisted: no guess
        {"{\\rtf1\\pc\\ansicpg9999 x}", "CP437"},    // then the family counts
        {"{\\rtf1\\ansi\\deff0 x}", ""},
        {"{\\rtf1\\ansi{\\fonttbl}\\ansicpg1251 x}", ""},  // after the first group
        {"{\\rtf1\\ansi text \\ansicpg1251}", ""},         // after the first text
        {"{\\rtf1\\ansi\\ansicpg-1251 x}", ""},
        {"{\\rtf1\\ansi\\ansicpg12510000000 x}", ""},
        {"{\\rtf1\\ansicpgx1251 x}", ""},
        {"{\\rtf1\\ansicpgg1251 x}", ""},  // another word
        {"{\\rtf1\\*\\ansicpg1251 x}", "CP1251"},
        {"{\\rtf1\\ansi\\'e0\\ansicpg1251", ""},
        {"{\\rtf1\\ansicpg1251", ""},  // no delimiter yet: more digits may follow
        {"{\\rtf1\\ansicpg1251\\", "CP1251"},
        {"\xEF\xBB\xBF{\\rtf1\\ansicpg1251}", ""},
        {"not rtf \\ansicpg1251", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Guess<RtfCharsetSniffer>(c.text), c.charset) << c.text;
        ExpectSameInAnyBlocks<RtfCharsetSniffer>(c.text, c.charset);
    }
}

// Callers stop reading on Feed's return value, so it matters as much as the guess. The space ends
// the number 1251 and settles the first sniffer; after \deff0 a code page may still follow, so the
// second waits for the brace of an inner group.
TEST(RtfSniffer, SettlesAtTheFirstGroupOrCodePage) {
    const unsigned char settled[] = "{\\rtf1\\ansicpg1251 ";
    RtfCharsetSniffer sniffer;
    EXPECT_TRUE(sniffer.Feed(settled, sizeof settled - 1));
    RtfCharsetSniffer open;
    const unsigned char pending[] = "{\\rtf1\\ansi\\deff0";
    EXPECT_FALSE(open.Feed(pending, sizeof pending - 1));
    // The brace arrives in a call of its own, so the sniffer has to remember the header state from
    // the call before.
    EXPECT_TRUE(open.Feed(reinterpret_cast<const unsigned char*>("{"), 1));
}

// A charset inside content needs http-equiv set to content-type, in either attribute order. The
// label utf-16le gives UTF-8, because a tag that can be read byte by byte cannot stand in a UTF-16
// page. The comment in "<!-->" closes at once, so the tag after it counts.
TEST(HtmlSniffer, MarksAndMetaTags) {
    // The second tag placed behind these 980 blanks is 47 bytes long and ends at byte 1,027, past
    // the PrescanSize of 1,024. Its charset value is complete at byte 1,002, so the row shows that
    // the closing bracket decides, not the label.
    const std::string filler(980, ' ');
    const struct {
        std::string text;
        const char* charset;
    } cases[] = {
        {"\xEF\xBB\xBF<html><meta charset=koi8-r>", "UTF-8"},
        {"<html><head><meta charset=\"koi8-r\"><title>x</title>", "KOI8-R"},
        {"<META CHARSET='Windows-1251'>", "CP1251"},
        {"<meta charset = utf-8 >", "UTF-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
         "CP1251"},
        {"<meta content='text/html;charset=\"KOI8-R\"' http-equiv='content-type'>", "KOI8-R"},
        {"<meta content=\"text/html; charset=koi8-r\">", ""},  // no http-equiv
        {"<meta http-equiv=refresh content=\"5; charset=koi8-r\">", ""},
        {"<meta charset=klingon><meta charset=cp866>", "CP866"},  // unknown: go on
        {"<!-- <meta charset=koi8-r> --><meta charset=cp1251>", "CP1251"},
        {"<!--> <meta charset=koi8-r>", "KOI8-R"},
        {"<p title='<meta charset=koi8-r>'>text", ""},  // inside an attribute
        {"<!DOCTYPE html><meta charset=cp1250>", "CP1250"},
        {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><p>", ""},
        {"<meta charset=utf-16le>", "UTF-8"},
        {"<meta name=x charset=iso-8859-2>", "ISO-8859-2"},
        {"<metacharset=koi8-r>", ""},
        {"<meta charset=koi8-r", ""},                                          // the tag never ends
        {filler + "<meta charset=koi8-r>", "KOI8-R"},                          // ends at byte 1001
        {filler + "<meta charset=\"koi8-r\" name=\"abcdefghijklmnop\">", ""},  // ends after 1024
        {std::string(1100, 'x') + "<meta charset=koi8-r>", ""},
        {"\xFE\xFF\0<\0m", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Guess<HtmlCharsetSniffer>(c.text), c.charset) << c.text;
        ExpectSameInAnyBlocks<HtmlCharsetSniffer>(c.text, c.charset);
    }
}

// Two rows exceed the 80 bytes of KludgeRoom: 200 letters of another kludge must not hide the CHRS
// line after them, and 200 letters of charset name give no guess. A first CHRS line with an
// unknown name ends the search, unlike an HTML tag with an unknown label.
TEST(FidoSniffer, ChrsKludges) {
    // Appending a plain "\0" literal would add nothing, since a C string ends at its first NUL;
    // this string holds the one byte.
    const std::string nul(1, '\0');
    // "\x01" stands in a literal of its own before CHRS because a hexadecimal escape takes in the
    // hex digits that follow it, and C is one. Before MSGID no split is needed.
    const struct {
        std::string text;
        const char* charset;
    } cases[] = {
        {"\x01"
         "CHRS: CP866 2\r\x01MSGID: 1\rText\r" +
             nul,
         "CP866"},
        {"\x01MSGID: 2:5020/52 1\r\x01"
         "CHRS: IBMPC 2\rText\r" +
             nul,
         "CP437"},
        {"\x01"
         "CHRS: LATIN-1 2\r\n" +
             nul,
         "CP1252"},
        {"\x01"
         "CHRS: UTF-8 4\r" +
             nul,
         "UTF-8"},
        {"\x01"
         "CHRS: +7_FIDO 2\r" +
             nul,
         "CP866"},
        {"\x01"
         "CHARSET: KOI8-R\r" +
             nul,
         "KOI8-R"},
        {"\x01"
         "chrs:cp866 2\r" +
             nul,
         "CP866"},
        {"\x01"
         "CHRS: CP866" +
             nul,
         "CP866"},  // cut by the NUL
        {"\x01"
         "CHRS: KLINGON 2\r\x01"
         "CHRS: CP866 2\r" +
             nul,
         ""},  // the first settles
        {"Text first\r\n\x01"
         "CHRS: CP866 2\r" +
             nul,
         "CP866"},
        {"AREA:X\r\n\x01"
         "CHRS: CP1251 2\r" +
             nul,
         "CP1251"},
        {"Quote \x01"
         "CHRS: CP866 2\r" +
             nul,
         ""},  // not at a line start
        {"Line\nmore \x01"
         "CHRS: CP866 2\r" +
             nul,
         ""},  // an LF ends no line
        {"Text" + nul +
             "\x01"
             "CHRS: CP866 2\r",
         ""},  // after the text's end
        {"\x01"
         "CHRSX: CP866 2\r" +
             nul,
         ""},
        {"\x01" + std::string(200, 'x') +
             "\r\x01"
             "CHRS: CP866 2\r" +
             nul,
         "CP866"},
        {"\x01"
         "CHRS: " +
             std::string(200, 'C') + "\r" + nul,
         ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Guess<FidoCharsetSniffer>(c.text), c.charset) << c.text;
        ExpectSameInAnyBlocks<FidoCharsetSniffer>(c.text, c.charset);
    }
}

TEST(Sniffers, RandomBytesGiveTheSameGuessInAnyBlocks) {
    // Fragments that make the sniffers change state, joined at random.
    const std::vector<std::string> pieces = {"{",
                                             "}",
                                             "\\",
                                             "\\rtf1",
                                             "\\ansi",
                                             "\\ansicpg",
                                             "1251",
                                             "866",
                                             "-",
                                             " ",
                                             "\r",
                                             "\n",
                                             "<",
                                             ">",
                                             "<meta",
                                             " charset=",
                                             "\"",
                                             "'",
                                             "koi8-r",
                                             "http-equiv=content-type",
                                             " content=\"text/html; charset=",
                                             "<!--",
                                             "-->",
                                             "\x01",
                                             "CHRS: ",
                                             "CP866 2",
                                             "x",
                                             std::string(1, '\0'),
                                             "\xEF\xBB\xBF",
                                             "/"};
    // The fixed seed makes the same 300 texts on each run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 120);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        ExpectSameInAnyBlocks<RtfCharsetSniffer>(text, Guess<RtfCharsetSniffer>(text));
        ExpectSameInAnyBlocks<HtmlCharsetSniffer>(text, Guess<HtmlCharsetSniffer>(text));
        ExpectSameInAnyBlocks<FidoCharsetSniffer>(text, Guess<FidoCharsetSniffer>(text));
    }
}

}  // namespace
}  // namespace viewer
