/*
 * Turns the name or number given for a character set into the name iconv_open is to get. The two
 * lookups scan the header's constant tables from the top and return views into them, so the first
 * hit wins and an empty view means not listed. A command-line name goes through the label table
 * first; when it is not there, iconv itself is asked, and the name must also pass a test decoding
 * of ASCII.
 */
#include "viewer/charsets.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace viewer {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// True when iconv decodes the printable ASCII characters, tab, CR and LF of
// this set to themselves.
bool KeepsAscii(const std::string& name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char input[98];
    std::size_t n = 0;
    input[n++] = '\t';
    input[n++] = '\n';
    input[n++] = '\r';
    // Space to tilde is 95 characters, which with the three control characters fill the 98 bytes
    // exactly.
    for (char c = ' '; c <= '~'; ++c) input[n++] = c;
    char output[sizeof input * 4];
    char* in = input;
    char* out = output;
    std::size_t inLeft = n;
    std::size_t outLeft = sizeof output;
    // The second call has no input: it makes the decoder hand over what it still holds back,
    // before the length is compared.
    const bool converted =
        iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
        iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    // UTF-16 fails on length: it takes the 98 bytes as 49 units of three UTF-8 bytes each, 147 in
    // all.
    return converted && inLeft == 0 && static_cast<std::size_t>(out - output) == n &&
           std::memcmp(output, input, n) == 0;
}

}  // namespace

std::string_view CharsetForCodePage(long codePage) {
    for (const CodePageCharset& entry : CodePageCharsets) {
        if (entry.codePage == codePage) return entry.iconvName;
    }
    return {};
}

std::string_view CharsetForLabel(std::string_view label) {
    label = Trimmed(label);
    if (label.empty()) return {};
    // Nine digits at most, so that the sum below fits even a 32-bit long; a longer number is
    // looked up as an ordinary label.
    bool digits = label.size() <= 9;
    for (char c : label) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        long number = 0;
        for (char c : label) number = number * 10 + (c - '0');
        return CharsetForCodePage(number);
    }
    for (const CharsetLabel& entry : CharsetLabels) {
        if (SameIgnoringCase(entry.label, label)) return entry.iconvName;
    }
    return {};
}

std::string CharsetForOption(std::string_view name, std::string* error) {
    const std::string_view listed = CharsetForLabel(name);
    // Listed sets skip the ASCII test, which the 7-bit national sets would fail for their replaced
    // punctuation.
    if (!listed.empty()) return std::string(listed);
    const std::string given(Trimmed(name));
    if (given.empty() || given.find('/') != std::string::npos) {
        // iconv reads slashes as conversion options (//TRANSLIT and the like).
        *error = "unknown character set '" + std::string(name) + "'";
        return {};
    }
    iconv_t cd = iconv_open("UTF-8", given.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *error = "unknown character set '" + given + "'";
        return {};
    }
    iconv_close(cd);
    if (!KeepsAscii(given)) {
        *error =
            "character set '" + given + "' does not keep the ASCII bytes, so it cannot be used";
        return {};
    }
    return given;
}

}  // namespace viewer
