/*
 * Checks the character set tables against the iconv of the machine the tests run on, and the three
 * lookups against fixed cases. The table tests walk every entry, so a new row is covered without a
 * new case. The lookup tests pair an input with the expected iconv name, where an empty string
 * stands for a refusal.
 */
#include "viewer/charsets.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

namespace viewer {
namespace {

// What iconv makes of the bytes, or "!" when it refuses them.
std::string Decode(std::string_view charset, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", std::string(charset).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return "!";
    std::string in = bytes;
    // Four bytes for each input byte, the longest UTF-8 sequence, and some to spare; the unused
    // tail is cut off after the conversion.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) return "!";
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Charsets, EveryListedSetOpensAndKeepsLineEnds) {
    // Many labels share one iconv name; the set makes each name be tried once. The views stay
    // valid because they point at constants.
    std::set<std::string_view> names;
    for (const CharsetLabel& entry : CharsetLabels) names.insert(entry.iconvName);
    for (const CodePageCharset& entry : CodePageCharsets) names.insert(entry.iconvName);
    names.insert(DocumentDefaultCharset);
    names.insert(WordPerfectCharset);
    names.insert(FidoNetDefaultCharset);
    for (std::string_view name : names) {
        // The sample holds only letters, a digit, a period, a space, a tab and the line end, so
        // that sets which replace other punctuation pass as well.
        EXPECT_EQ(Decode(name, "a\r\nb\tc 1."), "a\r\nb\tc 1.") << name;
    }
}

TEST(Charsets, LabelsAreListedOnceInLowerCase) {
    std::set<std::string_view> seen;
    for (const CharsetLabel& entry : CharsetLabels) {
        // The lookup stops at the first hit, so a second row with the same label could never be
        // reached. This compares exact bytes; together with the lower case check below it also
        // rules out labels that differ in case only.
        EXPECT_TRUE(seen.insert(entry.label).second) << entry.label;
        for (char c : entry.label) EXPECT_FALSE(c >= 'A' && c <= 'Z') << entry.label;
    }
    std::set<int> pages;
    for (const CodePageCharset& entry : CodePageCharsets) {
        EXPECT_TRUE(pages.insert(entry.codePage).second) << entry.codePage;
    }
}

TEST(Charsets, LabelLookup) {
    const struct {
        const char* label;
        const char* charset;  // "" when not listed
    } cases[] = {
        {"utf-8", "UTF-8"},
        {"UTF-8", "UTF-8"},
        {"  Windows-1251 \t", "CP1251"},
        {"koi8-r", "KOI8-R"},
        {"KOI8-U", "KOI8-U"},
        {"iso-8859-1", "CP1252"},  // as browsers read it
        {"LATIN-1", "CP1252"},
        {"CP866", "CP866"},
        {"IBMPC", "CP437"},
        {"+7_FIDO", "CP866"},
        {"MAC", "MACINTOSH"},
        {"1251", "CP1251"},  // a code page number
        {"866", "CP866"},
        {"65001", "UTF-8"},
        {"1252x", ""},
        {"9999999999", ""},
        {"", ""},
        {"   ", ""},
        {"utf-16", ""},
        {"klingon", ""},
        {"cp866 2", ""},  // the level is not part of the name
    };
    // A label that is not listed gives an empty view, which compares equal to the "" of the table.
    for (const auto& c : cases) EXPECT_EQ(CharsetForLabel(c.label), c.charset) << c.label;
}

TEST(Charsets, CodePages) {
    EXPECT_EQ(CharsetForCodePage(1251), "CP1251");
    EXPECT_EQ(CharsetForCodePage(10000), "MACINTOSH");
    EXPECT_EQ(CharsetForCodePage(437), "CP437");
    EXPECT_EQ(CharsetForCodePage(0), "");
    EXPECT_EQ(CharsetForCodePage(-1251), "");
    EXPECT_EQ(CharsetForCodePage(1200), "");  // UTF-16 keeps no ASCII bytes
}

TEST(Charsets, OptionTakesListedLabelsAndAsciiKeepingIconvNames) {
    const struct {
        const char* name;
        const char* charset;  // "" when refused
    } cases[] = {
        {"cp1251", "CP1251"},
        {"latin-1", "CP1252"},
        {"ARMSCII-8", "ARMSCII-8"},  // not listed, but iconv knows it
        {"UTF-16", ""},              // no ASCII bytes
        {"UCS-4LE", ""},
        {"EBCDIC-US", ""},
        {"CP1251//TRANSLIT", ""},
        {"no-such-set", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::string charset = CharsetForOption(c.name, &error);
        EXPECT_EQ(charset, c.charset) << c.name;
        // The message must be there exactly when the name is refused, since callers may go by
        // either.
        EXPECT_EQ(error.empty(), !charset.empty()) << c.name << ": " << error;
    }
}

}  // namespace
}  // namespace viewer
