// Pieces of the platform layer that are the same on every side.
#include <cstdio>

#include "platform/platform.h"
#include "platform/platform_common.h"

namespace platform {

namespace {

// Windows-1252 upper-casing: ASCII letters, the accented letters of the
// Latin-1 range (but not the division sign), and the three letters that the
// code page moves into 0x80-0x9F.
constexpr unsigned char UpperCp1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    switch (c) {
    case 0x9A:
        return 0x8A;  // s caron
    case 0x9C:
        return 0x8C;  // oe
    case 0x9E:
        return 0x8E;  // z caron
    case 0xFF:
        return 0x9F;  // y diaeresis
    default:
        return c;
    }
}

bool SameLetter(char a, char b) {
    return UpperCp1252(static_cast<unsigned char>(a)) == UpperCp1252(static_cast<unsigned char>(b));
}

bool MatchFrom(std::string_view p, std::string_view n) {
    // Iterative glob with one backtrack point: linear in practice, no recursion.
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == '?' || SameLetter(p[pi], n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths

bool IsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// ---------------------------------------------------------------------------
// Folder search

bool SearchAdmits(std::uint32_t attributes, std::uint32_t attributeMask) {
    const std::uint32_t special = AttributeHidden | AttributeSystem | AttributeDirectory;
    return (attributes & special & ~attributeMask) == 0;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (MatchFrom(pattern, name)) return true;
    // As on Windows, a pattern ending in ".*" also matches names without a dot.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos) {
        return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Text

char AnsiUpperCp1252(char c) {
    return static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
}

std::string AnsiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AnsiUpper(c);
    return out;
}

// ---------------------------------------------------------------------------
// Console

void WriteOutput(std::string_view text) {
    std::FILE* const out = StandardOutput();
    if (text.size() < LargeOutput) {
        std::fwrite(text.data(), 1, text.size(), out);
        return;
    }
    // A large block goes out in one system call, not through the stream's
    // small buffer; what the stream holds goes first.
    std::fflush(out);
    WriteStandardOutputDirectly(text);
}

void FlushOutput() { std::fflush(StandardOutput()); }

void ReadInputLine() {
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {}
}

}  // namespace platform
