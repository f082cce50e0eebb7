/*
 * Runs a state machine over the input one byte at a time and reports keys and values as events.
 * Feed() passes bytes to Step(), where state_ says what the next byte may be and token_ says what
 * the collected units or bytes belong to. PutUnit() and PutByte() fill a buffer that Flush() sends
 * out when it is full or its token ends, so the buffer must be empty before token_ changes. A
 * value goes out as name, type, data and end, unless Abort() cuts it short.
 */
#include "assocdump/wine/reg_parser.h"

#include <array>

namespace assocdump::wine {

enum class RegParser::State : std::uint8_t {
    LineStart,    // first non-blank character of a line decides its kind
    SkipLine,     // the rest of the line is of no interest
    KeyText,      // inside [ ... ]
    ValueName,    // inside the quoted name of a value
    AfterName,    // expecting '='
    Prefix,       // the type prefix before ':' or the opening quote
    OpenQuote,    // str(N): must be followed by '"'
    String,       // inside quoted string data
    Escape,       // after a backslash in quoted text
    EscapeHex,    // \x and up to four hex digits
    EscapeOctal,  // \0..\7 and up to two more octal digits
    Dword,        // dword:XXXXXXXX
    Hex,          // hex bytes separated by commas
    HexContinue,  // after a backslash that continues hex data on the next line
};

namespace {

// Character tables of the parser: hex digit values (-1 for none) and the
// characters that C escapes stand for (0 for none).
constexpr std::array<std::int8_t, 256> MakeHexTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
    return t;
}
// A character left at 0 stands for itself after a backslash, which covers quotes and backslashes
// as well as unknown escapes: \q gives q.
constexpr std::array<std::uint8_t, 256> MakeEscapeTable() {
    std::array<std::uint8_t, 256> t{};
    t['a'] = 7;
    t['b'] = 8;
    t['t'] = 9;
    t['n'] = 10;
    t['v'] = 11;
    t['f'] = 12;
    t['r'] = 13;
    t['e'] = 27;
    return t;
}
constexpr auto kHexValue = MakeHexTable();
constexpr auto kEscapeChar = MakeEscapeTable();

// Counting the carriage return as a blank lets lines end in CR LF as well as LF.
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

// The room is held to 1..256: more would overrun units_ and bytes_, and with 0 fill_ would step
// past room_ without ever matching it.
RegParser::RegParser(RegEvents* events, std::size_t pieceRoom)
    : events_(events),
      room_(pieceRoom < 1 ? 1 : (pieceRoom > kMaxPieceRoom ? kMaxPieceRoom : pieceRoom)),
      state_(State::LineStart),
      escapeReturn_(State::LineStart) {}

void RegParser::Feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Step(static_cast<unsigned char>(data[i]));
}

// The added line feed completes data that a line's end closes, such as hex bytes, and aborts a
// string or header still open. After a finished line it reports nothing.
void RegParser::Finish() {
    Step('\n');
    state_ = State::LineStart;
}

// units_ and bytes_ share fill_, so token_ alone tells which buffer is in use. An empty buffer
// sends no event.
void RegParser::Flush() {
    if (fill_ == 0) return;
    switch (token_) {
    case Token::Key:
        events_->OnKeyText(std::u16string_view(units_, fill_));
        break;
    case Token::ValueName:
        events_->OnValueNameText(std::u16string_view(units_, fill_));
        break;
    case Token::ValueString:
        events_->OnValueText(std::u16string_view(units_, fill_));
        break;
    case Token::ValueBytes:
        events_->OnValueBytes(bytes_, fill_);
        break;
    case Token::None:
        break;
    }
    fill_ = 0;
}

void RegParser::PutUnit(char16_t unit) {
    units_[fill_++] = unit;
    if (fill_ == room_) Flush();
}

void RegParser::PutByte(std::uint8_t byte) {
    bytes_[fill_++] = byte;
    if (fill_ == room_) Flush();
}

// What is still in the buffer is dropped, but earlier pieces may have gone out already, so the
// receiver has to discard those. token_ stays ValueName until the data begins, so a malformed
// prefix also reports a value abort.
void RegParser::Abort() {
    fill_ = 0;
    if (token_ == Token::Key)
        events_->OnKeyAbort();
    else if (token_ != Token::None)
        events_->OnValueAbort();
    token_ = Token::None;
}

void RegParser::EndValue() {
    Flush();
    events_->OnValueEnd();
    token_ = Token::None;
}

// Reads the collected type prefix ("str(2)", "dword", "hex", "hex(7)") and
// moves to the state of its data.
bool RegParser::TakePrefix() {
    std::string_view p(prefix_, prefixFill_);
    std::uint32_t type = 0;
    std::string_view kind = p;
    auto open = p.find('(');
    if (open != std::string_view::npos) {
        // At least one digit must stand between the parentheses. For hex(7), open is 3 and the
        // size 6, so 5 > 5 is false and it passes; for hex() the size is 5, and 5 > 4 rejects it.
        if (p.back() != ')' || open + 2 > p.size() - 1) return false;
        for (std::size_t i = open + 1; i + 1 < p.size(); ++i) {
            int v = kHexValue[static_cast<unsigned char>(p[i])];
            // Type numbers are hexadecimal: hex(b) is type 11. Testing the limit before
            // multiplying lets types up to ffffffff through and refuses larger ones before they
            // overflow.
            if (v < 0 || type > 0x0FFFFFFF) return false;
            type = type * 16 + static_cast<std::uint32_t>(v);
        }
        kind = p.substr(0, open);
        if (kind != "str" && kind != "hex") return false;
    } else if (kind == "dword") {
        type = RegDword;
    } else if (kind == "hex") {
        type = RegBinary;
    } else {
        return false;
    }
    // Sent once the whole prefix is accepted, so a value with a bad prefix aborts without a type
    // event.
    events_->OnValueType(type);
    if (kind == "str") {
        state_ = State::OpenQuote;
    } else if (kind == "dword") {
        token_ = Token::ValueBytes;
        dword_ = 0;
        dwordDigits_ = 0;
        state_ = State::Dword;
    } else {
        token_ = Token::ValueBytes;
        nibble_ = -1;
        state_ = State::Hex;
    }
    return true;
}

void RegParser::Step(unsigned char c) {
    switch (state_) {
    case State::LineStart:
        if (c == '[') {
            token_ = Token::Key;
            state_ = State::KeyText;
        } else if (c == '@') {
            token_ = Token::ValueName;
            state_ = State::AfterName;
        } else if (c == '"') {
            token_ = Token::ValueName;
            state_ = State::ValueName;
        } else if (c != '\n' && !IsBlank(c)) {
            state_ = State::SkipLine;
        }
        return;

    case State::SkipLine:
        if (c == '\n') state_ = State::LineStart;
        return;

    case State::KeyText:
        // An escaped bracket is handled in State::Escape, so it doesn't close the header.
        if (c == ']') {
            Flush();
            events_->OnKeyEnd();
            token_ = Token::None;
            state_ = State::SkipLine;
        } else if (c == '\\') {
            escapeReturn_ = State::KeyText;
            state_ = State::Escape;
        } else if (c == '\n') {
            Abort();
            state_ = State::LineStart;
        } else {
            PutUnit(c);
        }
        return;

    case State::ValueName:
        if (c == '"') {
            Flush();
            state_ = State::AfterName;
        } else if (c == '\\') {
            escapeReturn_ = State::ValueName;
            state_ = State::Escape;
        } else if (c == '\n') {
            Abort();
            state_ = State::LineStart;
        } else {
            PutUnit(c);
        }
        return;

    case State::AfterName:
        if (c == '=') {
            prefixFill_ = 0;
            state_ = State::Prefix;
        } else if (!IsBlank(c)) {
            Abort();
            state_ = c == '\n' ? State::LineStart : State::SkipLine;
        }
        return;

    case State::Prefix:
        if (c == '"' && prefixFill_ == 0) {
            events_->OnValueType(RegSz);
            token_ = Token::ValueString;
            state_ = State::String;
        } else if (c == ':' && prefixFill_ > 0) {
            if (!TakePrefix()) {
                Abort();
                state_ = State::SkipLine;
            }
        } else if (IsBlank(c) && prefixFill_ == 0) {
            // blanks before the data
        } else if (c == '\n' || c == '"' || IsBlank(c) || prefixFill_ == sizeof prefix_) {
            // Also reached when a prefix would outgrow prefix_, which keeps the write below in
            // bounds.
            Abort();
            state_ = c == '\n' ? State::LineStart : State::SkipLine;
        } else {
            prefix_[prefixFill_++] = static_cast<char>(c);
        }
        return;

    case State::OpenQuote:
        if (c == '"') {
            token_ = Token::ValueString;
            state_ = State::String;
        } else {
            Abort();
            state_ = c == '\n' ? State::LineStart : State::SkipLine;
        }
        return;

    case State::String:
        if (c == '"') {
            EndValue();
            state_ = State::SkipLine;
        } else if (c == '\\') {
            escapeReturn_ = State::String;
            state_ = State::Escape;
        } else if (c == '\n') {
            Abort();
            state_ = State::LineStart;
        } else {
            PutUnit(c);
        }
        return;

    case State::Escape:
        if (c == '\n') {
            Abort();
            state_ = State::LineStart;
        } else if (c == 'x') {
            escapeValue_ = 0;
            escapeDigits_ = 0;
            state_ = State::EscapeHex;
        } else if (c >= '0' && c <= '7') {
            escapeValue_ = c - '0';
            escapeDigits_ = 1;
            state_ = State::EscapeOctal;
        } else {
            PutUnit(kEscapeChar[c] ? kEscapeChar[c] : c);
            state_ = escapeReturn_;
        }
        return;

    case State::EscapeHex:
        // Four digits at most keep the value within one 16-bit unit.
        if (kHexValue[c] >= 0 && escapeDigits_ < 4) {
            escapeValue_ = escapeValue_ * 16 + static_cast<std::uint32_t>(kHexValue[c]);
            ++escapeDigits_;
            return;
        }
        // Without a digit the x stands for itself. In \x4g the g ends the escape: unit 4 goes out,
        // then g is handed to the state that the escape interrupted. That state doesn't hand it
        // on, so the nested Step() goes one level deep.
        PutUnit(escapeDigits_ ? static_cast<char16_t>(escapeValue_) : u'x');
        state_ = escapeReturn_;
        Step(c);
        return;

    case State::EscapeOctal:
        if (c >= '0' && c <= '7' && escapeDigits_ < 3) {
            escapeValue_ = escapeValue_ * 8 + (c - '0');
            ++escapeDigits_;
            return;
        }
        // \101 gives (1 * 8 + 0) * 8 + 1 = 65, the letter A.
        PutUnit(static_cast<char16_t>(escapeValue_));
        state_ = escapeReturn_;
        Step(c);
        return;

    case State::Dword:
        // A ninth digit fails this test and aborts the value, as does data without digits.
        if (kHexValue[c] >= 0 && dwordDigits_ < 8) {
            dword_ = dword_ * 16 + static_cast<std::uint32_t>(kHexValue[c]);
            ++dwordDigits_;
        } else if ((c == '\n' || IsBlank(c)) && dwordDigits_ > 0) {
            // Low byte first: 0000002a becomes 2a 00 00 00. Shorter numbers count as if padded
            // with zeros on the left.
            for (int i = 0; i < 4; ++i) PutByte(static_cast<std::uint8_t>(dword_ >> (8 * i)));
            EndValue();
            state_ = c == '\n' ? State::LineStart : State::SkipLine;
        } else {
            Abort();
            state_ = c == '\n' ? State::LineStart : State::SkipLine;
        }
        return;

    case State::Hex:
        if (kHexValue[c] >= 0) {
            if (nibble_ < 0) {
                nibble_ = kHexValue[c];
            } else {
                PutByte(static_cast<std::uint8_t>(nibble_ * 16 + kHexValue[c]));
                nibble_ = -1;
            }
            return;
        }
        // A lone digit is a whole byte once a separator follows: hex:1,2 gives 01 02.
        if (nibble_ >= 0 && (c == ',' || c == '\\' || c == '\n' || IsBlank(c))) {
            PutByte(static_cast<std::uint8_t>(nibble_));
            nibble_ = -1;
        }
        if (c == ',' || IsBlank(c)) return;
        if (c == '\\') {
            state_ = State::HexContinue;
        } else if (c == '\n') {
            EndValue();
            state_ = State::LineStart;
        } else {
            Abort();
            state_ = State::SkipLine;
        }
        return;

    case State::HexContinue:
        if (c == '\n') {
            // The backslash has closed off a lone digit, so the next line starts with a new byte;
            // its indent is skipped as blanks.
            state_ = State::Hex;
        } else if (!IsBlank(c)) {
            Abort();
            state_ = State::SkipLine;
        }
        return;
    }
}

}  // namespace assocdump::wine
