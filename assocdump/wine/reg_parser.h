// A resumable byte-level parser of Wine's registry files (system.reg).
//
// The file is a list of key sections, "[Software\\Classes\\.txt] 1798029843",
// each followed by its values: @= (the default value) or "name"=, then a
// quoted string, str(N):"..." (a string of type N), dword:XXXXXXXX or
// hex(N):xx,xx,... (continued over lines ending in a backslash). Strings use
// C escapes, \xHHHH for UTF-16 code units and octal escapes. Everything else
// (the header, ;; comments, #time= and #class= lines) is passed over.
//
// Feed() takes the file in blocks of any size; the parser keeps its state
// between blocks and never allocates. Text and bytes reach the events in
// pieces of at most the room given at construction; malformed lines are
// reported as aborted and parsing goes on with the next line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace assocdump::wine {

inline constexpr std::uint32_t RegNone = 0;
inline constexpr std::uint32_t RegSz = 1;
inline constexpr std::uint32_t RegExpandSz = 2;
inline constexpr std::uint32_t RegBinary = 3;
inline constexpr std::uint32_t RegDword = 4;
inline constexpr std::uint32_t RegMultiSz = 7;

class RegEvents {
  public:
    virtual ~RegEvents() = default;
    // A piece of a key section's path, escapes resolved ('\\' separates keys).
    virtual void OnKeyText(std::u16string_view piece) = 0;
    virtual void OnKeyEnd() = 0;
    // A key section header that was not closed on its line.
    virtual void OnKeyAbort() = 0;
    // A piece of a value's name; the default value has no name pieces.
    virtual void OnValueNameText(std::u16string_view piece) = 0;
    // The value's type, after its name and before its data.
    virtual void OnValueType(std::uint32_t type) = 0;
    // Data of the string forms ("..." and str(N):"...") as code units.
    virtual void OnValueText(std::u16string_view piece) = 0;
    // Data of the dword and hex forms as bytes (dword little-endian).
    virtual void OnValueBytes(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual void OnValueEnd() = 0;
    // A malformed value line: what was reported of this value is dropped.
    virtual void OnValueAbort() = 0;
};

class RegParser {
  public:
    static constexpr std::size_t kMaxPieceRoom = 256;

    // pieceRoom: the most code units or bytes one event carries (1..256).
    explicit RegParser(RegEvents* events, std::size_t pieceRoom = kMaxPieceRoom);

    void Feed(const char* data, std::size_t size);
    // Ends the input: a last line without its line feed is taken as complete.
    void Finish();

  private:
    enum class State : std::uint8_t;
    enum class Token : std::uint8_t { None, Key, ValueName, ValueString, ValueBytes };

    void Step(unsigned char c);
    void PutUnit(char16_t unit);
    void PutByte(std::uint8_t byte);
    void Flush();
    void Abort();
    void EndValue();
    bool TakePrefix();

    RegEvents* events_;
    std::size_t room_;
    State state_;
    State escapeReturn_;
    Token token_ = Token::None;
    std::uint32_t escapeValue_ = 0;
    std::uint32_t escapeDigits_ = 0;
    std::uint32_t dword_ = 0;
    std::uint32_t dwordDigits_ = 0;
    int nibble_ = -1;
    std::size_t fill_ = 0;
    std::size_t prefixFill_ = 0;
    char prefix_[16] = {};
    char16_t units_[kMaxPieceRoom] = {};
    std::uint8_t bytes_[kMaxPieceRoom] = {};
};

}  // namespace assocdump::wine
