/*
 * Converts text between Windows-1252 bytes, UTF-16 code units and UTF-8, and compares names in two
 * different orders. The code page conversions go one character at a time through a shared table
 * for bytes 0x80..0x9F. One comparison folds UTF-16 units to lower case; the other upper-cases
 * code page bytes and ranks them by character class before looking at their numbers. Nothing here
 * keeps state or reports an error: what cannot be converted becomes '?' on the way to the code
 * page and U+FFFD between UTF-8 and UTF-16.
 */
#include "assocdump/wine/codepage1252.h"

#include "platform/platform.h"

namespace assocdump::wine {
namespace {

// Bytes 0x80..0x9F of Windows-1252.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char16_t Cp1252ToUnit(unsigned char byte) {
    // Outside 0x80..0x9F a byte and its unit have the same number: 0xE9 stays 0x00E9, while 0x80
    // becomes 0x20AC.
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return byte;
}

char UnitToCp1252(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    // The table index gives the byte back: 0x20AC is entry 0, so 0x80. The unassigned bytes are in
    // the table as themselves, so 0x81 also survives a round trip.
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == unit) return static_cast<char>(0x80 + i);
    }
    return '?';
}

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(Cp1252ToUnit(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        // Both halves of a pair are consumed for a single '?'. A lone surrogate is not caught here
        // and gets its '?' from UnitToCp1252.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            ++i;
            out.push_back('?');
            continue;
        }
        out.push_back(UnitToCp1252(u));
    }
    return out;
}

char16_t LowerUnit(char16_t u) {
    if (u >= 'A' && u <= 'Z') return static_cast<char16_t>(u + 0x20);
    if (u < 0xC0) return u;
    // The multiplication sign 0xD7 lies among the capitals; shifting it would turn it into the
    // division sign 0xF7.
    if (u <= 0xDE && u != 0xD7) return static_cast<char16_t>(u + 0x20);
    // This and the next case must come before the Latin Extended-A range, whose parity rule would
    // give 0x0131 for 0x0130 and 0x0179 for 0x0178.
    if (u == 0x0130) return u'i';
    if (u == 0x0178) return 0x00FF;
    if (u >= 0x0100 && u <= 0x017F) {
        // Latin Extended-A pairs: even upper, odd lower, except the shifted runs.
        if ((u >= 0x0139 && u <= 0x0148) || (u >= 0x0179 && u <= 0x017E)) {
            // In these runs the odd unit is the capital: 0x0139 becomes 0x013A, and 0x0148 stays.
            return (u & 1) ? static_cast<char16_t>(u + 1) : u;
        }
        // 0x0138 is even but has no small partner; the parity rule below would turn it into
        // 0x0139.
        if (u == 0x0131 || u == 0x0138 || u == 0x0149 || u == 0x017F) return u;
        return (u & 1) ? u : static_cast<char16_t>(u + 1);
    }
    if (u == 0x0191) return 0x0192;
    // 0x03A2 is unassigned; shifting it would give 0x03C2, the final sigma.
    if (u >= 0x0391 && u <= 0x03A9 && u != 0x03A2) return static_cast<char16_t>(u + 0x20);
    if (u >= 0x0410 && u <= 0x042F) return static_cast<char16_t>(u + 0x20);
    if (u >= 0x0400 && u <= 0x040F) return static_cast<char16_t>(u + 0x50);
    return u;
}

int CompareUnitsFolded(std::u16string_view a, std::u16string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Folding to lower case decides where '_' (0x5F) goes: before 'A', which compares as 0x61,
        // and not after it as its own 0x41 would have it.
        char16_t x = LowerUnit(a[i]);
        char16_t y = LowerUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {

// Rank of a character in the locale's order: symbols, then digits, then letters.
int CollationRank(char16_t u) {
    // Superscript two, three and one rank with the digits.
    if ((u >= '0' && u <= '9') || u == 0xB2 || u == 0xB3 || u == 0xB9) return 1;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == 0x83 || u == 0x8A || u == 0x8C ||
        u == 0x8E || u == 0x9A || u == 0x9C || u == 0x9E || u == 0x9F || u == 0xAA || u == 0xBA ||
        (u >= 0xC0 && u != 0xD7 && u != 0xF7) || u >= 0x100) {
        return 2;
    }
    return 0;
}

// The code unit by which a byte sorts: that of its upper case in the code
// page; the micro sign, whose capital is Greek and outside the code page,
// sorts as that capital.
char16_t SortUnit(char c) {
    if (static_cast<unsigned char>(c) == 0xB5) return 0x039C;
    return Cp1252ToUnit(static_cast<unsigned char>(platform::AnsiUpperCp1252(c)));
}

}  // namespace

// The first differing pair decides, by rank and only then by unit number. "_" against "0" gives
// -1, although 0x5F is above 0x30, because a symbol has rank 0 and a digit rank 1.
int CompareCp1252IgnoreCase(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = SortUnit(a[i]);
        char16_t y = SortUnit(b[i]);
        if (x == y) continue;
        int rx = CollationRank(x), ry = CollationRank(y);
        if (rx != ry) return rx < ry ? -1 : 1;
        return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A malformed sequence costs one U+FFFD and one byte, and decoding resumes at the very next byte.
// A cut-off E2 82 therefore yields two U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The length is checked first, so the loop cannot read past the end of the text.
        bool ok = i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, which needs one byte), values above 0x10FFFF
        // and encoded surrogates.
        if (!ok || (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp < 0xE000)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: its upper ten bits 0x3D give 0xD83D, its lower ten bits 0x200
            // give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // A surrogate without its partner has no UTF-8 form, so it is written as U+FFFD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // U+00E9 splits into 3 and 0x29, giving C3 A9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace assocdump::wine
