// What the recoder must give, written plainly: the whole text decoded by
// iconv in one call. For the recoder's tests and its fuzzer.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <string>

#include "filters/testkit/utf8_check.h"

namespace viewer {

inline const std::string ReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// UTF-8 with its controls in the forms the recoder shows them in: C0 other
// than TAB and LF, and DEL, in caret notation, C1 as U+FFFD.
inline std::string ControlsShown(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            shown += '^';
            shown += static_cast<char>(c ^ 0x40);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            shown += ReplacementUtf8;
            ++i;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// The whole text decoded by iconv in one call, after CR LF and CR became LF:
// each byte iconv refuses, or leaves incomplete at the end, is U+FFFD; the
// controls are then shown as the recoder shows them.
inline std::string IconvReference(const char* charset, const std::string& bytes) {
    std::string lines;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            lines += bytes[i];
            continue;
        }
        lines += '\n';
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    iconv_t cd = iconv_open("UTF-8", charset);
    std::string out;
    char* in = lines.data();
    std::size_t inLeft = lines.size();
    while (inLeft > 0) {
        char buffer[256];
        char* o = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += ReplacementUtf8;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return ControlsShown(out);
}

// Whether text is valid UTF-8 (no overlong form, surrogate or value above
// U+10FFFF) without a control but TAB and LF, C1 included: what the recoder
// may write.
inline bool ValidUtf8WithoutControls(const std::string& text) {
    if (!lexivo::testkit::wellFormedUtf8(text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return false;
        // C1 controls: U+0080 to U+009F, C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false;
    }
    return true;
}

}  // namespace viewer
