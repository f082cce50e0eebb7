/*
 * Works out a character set from a document's own bytes, for RTF, HTML and FidoNet text. The RTF
 * part is a state machine that keeps its progress in fields, so a control word may be split
 * between blocks. The HTML part only gathers bytes while it is fed and parses them when asked,
 * with a cursor that steps over comments and tags and notes when a tag runs past the end. FidoNet
 * text is left to a kludge reader. Each code page or label found is looked up in the charset list,
 * and an empty result means no answer.
 */
#include "viewer/sniffers.h"

#include <cstring>
#include <string>

#include "viewer/charsets.h"

namespace viewer {
namespace {

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

// ---------------------------------------------------------------------------
// RTF

void RtfCharsetSniffer::FinishWord() {
    const std::string_view name(word, wordLength);
    // Set before the early return, so that a word that is too long is skipped and the scan goes on
    // with the next one.
    state = State::Header;
    if (wordTooLong) return;
    if (name == "ansicpg") {
        // Without digits, with a minus or with more than nine digits, codePage keeps its earlier
        // value. An unlisted number is stored too, but a later \ansicpg can still replace it.
        if (digits > 0 && !negative) codePage = parameter;
        // The code page settles it; an unlisted one leaves the family.
        if (!CharsetForCodePage(codePage).empty()) state = State::Done;
    } else if (name == "ansi") {
        family = Family::Ansi;
    } else if (name == "mac") {
        family = Family::Mac;
    } else if (name == "pc") {
        family = Family::Pc;
    } else if (name == "pca") {
        family = Family::Pca;
    }
}

// For "{\ansi\ansicpg1251 " the brace leads to Header, the second backslash ends "ansi" and sets
// the family, and the space ends the second word with parameter 1251. If that page is listed the
// state becomes Done and the rest of the block is not read.
bool RtfCharsetSniffer::Feed(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && state != State::Done; ++i) {
        const unsigned char c = bytes[i];
        switch (state) {
        case State::Start:
            if (c == '{') {
                state = State::Header;
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                state = State::Done;  // not RTF
            }
            break;
        case State::Header:
            if (c == '\\') {
                state = State::Backslash;
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                state = State::Done;  // an inner group, the end of the group, or text
            }
            break;
        case State::Backslash:
            if (IsLetter(c)) {
                // The parameter fields are cleared with the word because FinishWord reads them
                // even after a word without a number; the 1 of \rtf1 would otherwise count for a
                // bare \ansicpg.
                word[0] = static_cast<char>(c);
                wordLength = 1;
                wordTooLong = false;
                parameter = 0;
                digits = 0;
                negative = false;
                state = State::Word;
            } else {
                // Just the one byte after the backslash is taken, so in \'e4 the "e" is then read
                // as text and ends the scan.
                state = State::Header;  // a control symbol
            }
            break;
        case State::Word:
            if (IsLetter(c)) {
                // The longest name FinishWord compares, ansicpg, has seven letters and fits.
                if (wordLength < sizeof word) {
                    word[wordLength++] = static_cast<char>(c);
                } else {
                    wordTooLong = true;
                }
            } else if (IsDigit(c) || c == '-') {
                negative = c == '-';
                if (!negative) {
                    parameter = c - '0';
                    digits = 1;
                }
                state = State::Parameter;
            } else {
                FinishWord();
                // A backslash here starts the next word and a brace ends the header, so neither
                // may be swallowed. If the delimiter is the first byte of a block, i wraps around
                // and the loop's ++i brings it back to 0.
                if (c != ' ') --i;  // the delimiter is read again, unless a space
            }
            break;
        case State::Parameter:
            if (IsDigit(c)) {
                // Nine digits, at most 999,999,999, fit a 32-bit long. Further digits are only
                // counted, and the count stops at 255 so that the 8-bit field cannot wrap back to
                // a small, valid-looking number.
                if (digits < 9) parameter = parameter * 10 + (c - '0');
                if (digits < 255) ++digits;
            } else {
                if (digits > 9) digits = 0;  // out of range: no parameter
                FinishWord();
                if (c != ' ' && state != State::Done) --i;
            }
            break;
        case State::Done:
            break;
        }
    }
    return state == State::Done;
}

// A listed code page wins over the family word, wherever each stood. Of several family words the
// last one counts, and \ansi alone gives an empty result, as does no word at all.
std::string_view RtfCharsetSniffer::Charset() const {
    const std::string_view byCodePage = CharsetForCodePage(codePage);
    if (!byCodePage.empty()) return byCodePage;
    switch (family) {
    case Family::Mac:
        return CharsetForCodePage(10000);
    case Family::Pc:
        return CharsetForCodePage(437);
    case Family::Pca:
        return CharsetForCodePage(850);
    case Family::Ansi:
    case Family::None:
        break;
    }
    return {};
}

// ---------------------------------------------------------------------------
// HTML

bool HtmlCharsetSniffer::Feed(const unsigned char* bytes, std::size_t count) {
    // Bytes beyond the buffer are dropped: with 1,000 held, a block of 100 adds 24.
    const std::size_t n = count < PrescanSize - held ? count : PrescanSize - held;
    if (n > 0) std::memcpy(head + held, bytes, n);
    held += n;
    return held == PrescanSize;
}

namespace {

// A cursor over the held bytes; every read is bounded.
class Prescan {
  public:
    Prescan(const unsigned char* bytes, std::size_t size) : bytes(bytes), size(size) {}

    std::string_view Run();

  private:
    bool AtEnd() const { return pos >= size; }
    // The 0 given past the end equals none of the characters it is compared with, so callers can
    // look ahead without a bounds check.
    unsigned char Peek(std::size_t ahead = 0) const {
        return pos + ahead < size ? bytes[pos + ahead] : 0;
    }
    static bool IsSpace(unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }
    bool StartsWithIgnoringCase(std::string_view text) const {
        // Needs pos <= size, or the subtraction would wrap; text must be lower case, as only the
        // held bytes are folded.
        if (size - pos < text.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (Lower(bytes[pos + i]) != static_cast<unsigned char>(text[i])) return false;
        }
        return true;
    }
    void SkipSpaces() {
        while (!AtEnd() && IsSpace(bytes[pos])) ++pos;
    }
    // One attribute of a tag, names and values in lower case; false at the
    // tag's end (pos then stands after the '>') or at the end of the bytes.
    bool Attribute(std::string* name, std::string* value);
    // A whole <meta ...> tag from after its name; the listed set it names.
    std::string_view Meta();
    void SkipTag();

    const unsigned char* bytes;
    std::size_t size;
    std::size_t pos = 0;
    bool ended = false;  // a tag ran past the held bytes
};

// A '>' that follows a name or an unquoted value is left in place: this call returns true, and the
// next one steps over the '>' and returns false. Callers therefore loop until false, then look at
// ended to tell a closed tag from a cut one.
bool Prescan::Attribute(std::string* name, std::string* value) {
    name->clear();
    value->clear();
    while (!AtEnd() && (IsSpace(bytes[pos]) || bytes[pos] == '/')) ++pos;
    if (AtEnd()) {
        ended = true;
        return false;
    }
    if (bytes[pos] == '>') {
        ++pos;
        return false;
    }
    // The name runs to '=' (not as its first byte), a space, '/' or '>'.
    while (true) {
        if (AtEnd()) {
            ended = true;
            return false;
        }
        const unsigned char c = bytes[pos];
        if (c == '=' && !name->empty()) break;
        if (c == '/' || c == '>') return true;  // no value
        if (IsSpace(c)) {
            SkipSpaces();
            // Spaces may stand before the '=', as in charset = "utf-8". Anything else here begins
            // the next attribute, so this one has no value.
            if (Peek() != '=') {
                if (AtEnd()) ended = true;
                return !ended;  // no value
            }
            break;
        }
        // Letters past the limit are dropped but still stepped over, so a long name or value costs
        // no extra memory and pos still reaches its true end.
        if (name->size() < 64) name->push_back(static_cast<char>(Lower(c)));
        ++pos;
    }
    ++pos;  // the '='
    SkipSpaces();
    if (AtEnd()) {
        ended = true;
        return false;
    }
    const unsigned char first = bytes[pos];
    if (first == '"' || first == '\'') {
        ++pos;
        // A '>' inside quotes belongs to the value and does not end the tag.
        while (!AtEnd() && bytes[pos] != first) {
            if (value->size() < 256) value->push_back(static_cast<char>(Lower(bytes[pos])));
            ++pos;
        }
        if (AtEnd()) {
            ended = true;
            return false;
        }
        ++pos;  // the closing quote
        return true;
    }
    // A '/' is part of an unquoted value. A value that reaches the end of the bytes still returns
    // true; the next call then sets ended.
    while (!AtEnd() && !IsSpace(bytes[pos]) && bytes[pos] != '>') {
        if (value->size() < 256) value->push_back(static_cast<char>(Lower(bytes[pos])));
        ++pos;
    }
    return true;
}

// The label in a Content-Type value: after "charset", blanks, "=" and
// blanks, quoted or up to a blank or ';'.
std::string ContentCharset(std::string_view content) {
    std::size_t at = 0;
    while (true) {
        // Compares in lower case, which Attribute has already made of the value. In "text/html;
        // charset=koi8-r" the word is found at 11, the '=' stands at 18 and the label runs from 19
        // up to 25.
        at = content.find("charset", at);
        if (at == std::string_view::npos) return {};
        at += 7;
        std::size_t p = at;
        while (p < content.size() &&
               (content[p] == ' ' || content[p] == '\t' || content[p] == '\n' ||
                content[p] == '\f' || content[p] == '\r')) {
            ++p;
        }
        // This "charset" has no '=' after it, so the search resumes behind it.
        if (p >= content.size() || content[p] != '=') continue;
        ++p;
        while (p < content.size() &&
               (content[p] == ' ' || content[p] == '\t' || content[p] == '\n' ||
                content[p] == '\f' || content[p] == '\r')) {
            ++p;
        }
        if (p >= content.size()) return {};
        if (content[p] == '"' || content[p] == '\'') {
            const std::size_t close = content.find(content[p], p + 1);
            if (close == std::string_view::npos) return {};
            return std::string(content.substr(p + 1, close - p - 1));
        }
        std::size_t end = p;
        while (end < content.size() && content[end] != ';' && content[end] != ' ' &&
               content[end] != '\t' && content[end] != '\n' && content[end] != '\f' &&
               content[end] != '\r') {
            ++end;
        }
        return std::string(content.substr(p, end - p));
    }
}

// The first attribute of each name counts and repeats are ignored. A charset attribute replaces a
// label from content, whichever comes first, unless it is empty and precedes content. A label from
// content holds only if the same tag has http-equiv="content-type", which may come later, so the
// decision waits for the tag's end.
std::string_view Prescan::Meta() {
    bool gotPragma = false;
    enum { Unset, NeedsPragma, NoPragma } need = Unset;
    bool seenHttpEquiv = false, seenContent = false, seenCharset = false;
    std::string label;
    std::string name, value;
    while (Attribute(&name, &value)) {
        if (name == "http-equiv" && !seenHttpEquiv) {
            seenHttpEquiv = true;
            if (value == "content-type") gotPragma = true;
        } else if (name == "content" && !seenContent) {
            seenContent = true;
            if (label.empty()) {
                std::string found = ContentCharset(value);
                if (!found.empty()) {
                    label = found;
                    need = NeedsPragma;
                }
            }
        } else if (name == "charset" && !seenCharset) {
            seenCharset = true;
            label = value;
            need = NoPragma;
        }
    }
    if (ended || need == Unset || (need == NeedsPragma && !gotPragma)) return {};
    std::string_view charset = CharsetForLabel(label);
    // A page that calls itself UTF-16 in its bytes is not UTF-16.
    if (label.rfind("utf-16", 0) == 0) charset = CharsetForLabel("utf-8");
    return charset;
}

void Prescan::SkipTag() {
    std::string name, value;
    while (Attribute(&name, &value)) {}
}

std::string_view Prescan::Run() {
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return CharsetForLabel("utf-8");
    }
    while (!AtEnd() && !ended) {
        if (bytes[pos] != '<') {
            ++pos;
            continue;
        }
        if (StartsWithIgnoringCase("<!--")) {
            // To the first "-->" after the opening "<!-".
            std::size_t p = pos + 2;
            // Starting two bytes in lets the opening dashes serve as the closing ones, so "<!-->"
            // is a whole comment.
            while (p + 2 < size &&
                   !(bytes[p] == '-' && bytes[p + 1] == '-' && bytes[p + 2] == '>')) {
                ++p;
            }
            if (p + 2 >= size) return {};
            pos = p + 3;
        } else if (StartsWithIgnoringCase("<meta") && (IsSpace(Peek(5)) || Peek(5) == '/')) {
            // Skips the name and the space or slash after it; <metadata> lacks that byte and is
            // handled as an ordinary tag.
            pos += 6;
            const std::string_view charset = Meta();
            if (!charset.empty()) return charset;
        } else if (IsLetter(Peek(1)) || (Peek(1) == '/' && IsLetter(Peek(2)))) {
            pos += Peek(1) == '/' ? 2 : 1;
            while (!AtEnd() && !IsSpace(bytes[pos]) && bytes[pos] != '>') ++pos;
            // Attributes are parsed although they are not used, so that a "<meta" or '>' inside a
            // quoted value is not taken for markup.
            SkipTag();
        } else if (Peek(1) == '!' || Peek(1) == '/' || Peek(1) == '?') {
            while (!AtEnd() && bytes[pos] != '>') ++pos;
            if (AtEnd()) return {};
            ++pos;
        } else {
            // A '<' that opens no markup is plain text.
            ++pos;
        }
    }
    return {};
}

}  // namespace

// Parses the held bytes afresh at each call, and works on a page shorter than the buffer too.
std::string_view HtmlCharsetSniffer::Charset() const { return Prescan(head, held).Run(); }

// ---------------------------------------------------------------------------
// FidoNet

bool FidoCharsetSniffer::Feed(const unsigned char* bytes, std::size_t count) {
    return kludge.Feed(bytes, count);
}

// The name is looked up only here, so Feed may report that it is finished for a name that turns
// out to be unlisted.
std::string_view FidoCharsetSniffer::Charset() const { return CharsetForLabel(kludge.Name()); }

}  // namespace viewer
