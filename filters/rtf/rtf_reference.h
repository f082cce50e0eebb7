// The RTF scanner's state tables read one byte at a time, with no runs,
// windows or fast lookups: what the fast scanner must agree with. Only the
// constant tables are shared with the filter. For the tests and the fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filters/rtf/rtf_tables.h"

namespace lexivo::rtf {

// Runs a three-state machine over the input. A control word takes effect only when a later byte
// ends it, so a word cut off by the end of the input emits nothing.
inline std::string referenceText(std::string_view rtf) {
    struct Saved {
        bool discarding;
        int byteMode;
    };
    enum { Text, Word, Parameter } state = Text;
    enum { Plain, Binary, Hex } byteMode = Plain;
    // With an unfilled presence table findControlWord would report every word as unknown.
    if (!presenceReady) fillPresence();
    std::vector<Saved> groups;
    bool discarding = false, starPending = false, negative = false;
    std::int32_t binaryLeft = 0, parameter = 0;
    // Not saved per group: a hex pair interrupted by a group resumes with its first digit kept.
    std::uint32_t hexDigitsLeft = 2, hexValue = 0;
    std::string word, digits, out;
    auto emit = [&](std::uint32_t b) { out += static_cast<char>(b & 0xFF); };
    auto lookup = [&] {
        const ControlWord* row = findControlWord(word.c_str());
        if (row == nullptr) {
            // An unknown word right after \* discards the rest of the group; a known one only
            // clears the mark.
            if (starPending) discarding = true;
            starPending = false;
            return;
        }
        starPending = false;
        if (row->kind == EmitChar) {
            // A backslash that ends \bin's parameter leads straight into another word, so a
            // character emitted here uses up one byte of the run: after \bin3\par two remain.
            if (byteMode == Binary && --binaryLeft <= 0) byteMode = Plain;
            if (!discarding) emit(row->value);
        } else if (row->kind == SkipGroup) {
            discarding = true;
        } else if (row->kind == Special) {
            if (row->value == BinaryRun && parameter >= 1) {
                byteMode = Binary;
                binaryLeft = parameter;
            } else if (row->value == HexByte && !discarding) {
                byteMode = Hex;
            } else if (row->value == IgnorableDestination && !discarding) {
                starPending = true;
            }
        }
    };
    auto isLetterByte = [](unsigned char c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; };
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rtf[i]);
        switch (state) {
        case Text:
            // Tested first, because braces, backslashes and line breaks inside a binary run are
            // data.
            if (byteMode == Binary) {
                if (--binaryLeft <= 0) byteMode = Plain;
                if (!discarding) emit(c);
            } else if (c == 10 || c == 13) {
            } else if (c == '\\') {
                state = Word;
                negative = false;
                word.clear();
            } else if (c == '{') {
                // The group starts in Plain mode; its closing brace brings back the outer mode and
                // discard flag, which is what ends a skipped group. A surplus closing brace is
                // ignored.
                groups.push_back({discarding, byteMode});
                byteMode = Plain;
            } else if (c == '}') {
                if (!groups.empty()) {
                    discarding = groups.back().discarding;
                    byteMode = static_cast<decltype(byteMode)>(groups.back().byteMode);
                    groups.pop_back();
                }
            } else if (byteMode == Plain) {
                if (!discarding) emit(c);
            } else {
                // Digits are not validated. For e9, 'e' gives 101 - 87 = 14 and '9' gives 57 - 48
                // = 9, so the value is 14 * 16 + 9 = 233.
                hexValue = hexValue * 16 + (c <= '9' || c >= 128 ? c - 48u : (c | 32) - 87u);
                if (--hexDigitsLeft == 0) {
                    if (!discarding) emit(hexValue);
                    hexDigitsLeft = 2;
                    hexValue = 0;
                    byteMode = Plain;
                }
            }
            break;
        case Word:
            if (isLetterByte(c)) {
                // Letters past 29 are dropped; table names have at most 23, so such a word cannot
                // match anyway.
                if (word.size() < 29) word += static_cast<char>(c);
            } else if (word.empty()) {
                // A non-letter right after the backslash is a whole word by itself, with no
                // parameter and no swallowed space.
                word = std::string(1, static_cast<char>(c));
                parameter = 0;
                lookup();
                state = Text;
            } else if (c == ' ' || c == '\\') {
                parameter = 0;
                lookup();
                if (c == ' ') state = Text;
                word.clear();
                negative = false;
            } else {
                digits.clear();
                state = Parameter;
                // Steps back so that the Parameter state sees this byte, which may be a digit, a
                // minus sign or already the end of the word.
                --i;
            }
            break;
        case Parameter:
            // A minus counts wherever it stands among the digits: 5-3 reads as -53.
            if (c == '-') {
                negative = true;
            } else if (c >= '0' && c <= '9') {
                if (digits.size() < 19) digits += static_cast<char>(c);
            } else {
                // 19 digits fit; the value is held to the signed 32-bit range.
                std::uint64_t v = 0;
                for (char d : digits) v = v * 10 + static_cast<std::uint64_t>(d - '0');
                if (negative) {
                    parameter = v >= 0x80000000u ? INT32_MIN : -static_cast<std::int32_t>(v);
                } else {
                    parameter = v > 0x7FFFFFFFu ? INT32_MAX : static_cast<std::int32_t>(v);
                }
                lookup();
                if (c == '\\') {
                    state = Word;
                    negative = false;
                    word.clear();
                } else {
                    state = Text;
                    // Only a space is swallowed; another byte, such as a closing brace, is read
                    // again as text.
                    if (c != ' ') --i;
                }
            }
            break;
        }
    }
    return out;
}

}  // namespace lexivo::rtf
