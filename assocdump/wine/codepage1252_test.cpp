// Windows-1252 as the reader of a Wine prefix uses it: conversions, Wine's
// folding of names, and the order of value names on POSIX.
#include <gtest/gtest.h>

#include <string>

#include "assocdump/wine/codepage1252.h"
#include "platform/platform.h"

namespace {

namespace wine = assocdump::wine;

TEST(Codepage1252Test, Conversions) {
    EXPECT_EQ(wine::Utf16ToCp1252(u"\u20ACx\u00E9\u0100"), "\x80x\xE9?");
    EXPECT_EQ(wine::Utf16ToCp1252(u"\U0001F600"), "?");  // one '?' per pair
    EXPECT_EQ(wine::Cp1252ToUtf16("\x80\x9F\xFF"), u"\u20AC\u0178\u00FF");
    EXPECT_EQ(wine::Utf8ToUtf16("caf\xC3\xA9 \xFF"), u"caf\u00E9 \uFFFD");
    EXPECT_EQ(wine::Utf16ToUtf8(u"caf\u00E9\U0001F600"), "caf\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(wine::CompareUnitsFolded(u"Caf\u00C9", u"caf\u00E9"), 0);
    EXPECT_LT(wine::CompareUnitsFolded(u"_", u"a"), 0);
    EXPECT_LT(wine::CompareUnitsFolded(u"_", u"A"), 0);
    EXPECT_LT(wine::CompareUnitsFolded(u"a", u"ab"), 0);
}

// The folding agrees with the code page's upper-casing: a byte and its
// capital fold to the same unit. Beyond the code page, each capital folds to
// its small letter, and units without a case stay as they are.
TEST(Codepage1252Test, FoldingMatchesTheCodePagesCase) {
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        char16_t unit = wine::Cp1252ToUnit(static_cast<unsigned char>(c));
        char16_t upper =
            wine::Cp1252ToUnit(static_cast<unsigned char>(platform::AnsiUpperCp1252(c)));
        EXPECT_EQ(wine::LowerUnit(unit), wine::LowerUnit(upper)) << std::hex << b;
        if (upper != unit) {
            EXPECT_EQ(wine::LowerUnit(upper), unit) << std::hex << b;
        }
    }
    struct Row {
        char16_t unit, folded;
    } rows[] = {
        {u'A', u'a'},     {u'[', u'['},     {u'_', u'_'},     {0x00C9, 0x00E9}, {0x00D7, 0x00D7},
        {0x00DF, 0x00DF}, {0x00B5, 0x00B5}, {0x0178, 0x00FF}, {0x0100, 0x0101}, {0x0101, 0x0101},
        {0x0130, u'i'},   {0x0131, 0x0131}, {0x0139, 0x013A}, {0x0149, 0x0149}, {0x0160, 0x0161},
        {0x017D, 0x017E}, {0x017F, 0x017F}, {0x0191, 0x0192}, {0x0391, 0x03B1}, {0x039C, 0x03BC},
        {0x03A2, 0x03A2}, {0x03A9, 0x03C9}, {0x0400, 0x0450}, {0x040F, 0x045F}, {0x0410, 0x0430},
        {0x042F, 0x044F}, {0x0430, 0x0430}, {0x20AC, 0x20AC},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(wine::LowerUnit(row.unit), row.folded) << std::hex << row.unit;
    }
}

// The POSIX order of value names: symbols, then digits, then letters,
// without regard to case, a name before its own extensions.
TEST(Codepage1252Test, LocaleOrderOfNames) {
    EXPECT_EQ(wine::CompareCp1252IgnoreCase("", "A"), -1);
    EXPECT_EQ(wine::CompareCp1252IgnoreCase("alpha", "ALPHA"), 0);
    EXPECT_LT(wine::CompareCp1252IgnoreCase("Beta", "zed"), 0);
    EXPECT_LT(wine::CompareCp1252IgnoreCase("alpha", "Beta"), 0);
    EXPECT_LT(wine::CompareCp1252IgnoreCase("_", "0"), 0);
    EXPECT_LT(wine::CompareCp1252IgnoreCase("9", "a"), 0);
    EXPECT_LT(wine::CompareCp1252IgnoreCase("z", "\xE9"), 0);
    EXPECT_EQ(wine::CompareCp1252IgnoreCase("\xE9t\xE9", "\xC9T\xC9"), 0);
    EXPECT_EQ(wine::CompareCp1252IgnoreCase("\x9A\xFF", "\x8A\x9F"), 0);
    EXPECT_LT(wine::CompareCp1252IgnoreCase("\x8A", "\xB5"),
              0);  // the micro sign's capital is Greek
}

}  // namespace
