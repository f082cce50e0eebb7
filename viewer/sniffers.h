// Guesses of a document's character set from its own bytes. Each sniffer is
// fed the bytes in order, in blocks of any size, and keeps a fixed amount of
// state; Feed returns true once more bytes cannot change the guess, and
// Charset gives the iconv name found (empty: the document names none, or one
// that is not listed in charsets.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fidonet/common/charset_kludge.h"

namespace viewer {

// The RTF header: \ansicpgN, else \mac, \pc or \pca, among the control words
// of the outermost group before its first inner group or text.
class RtfCharsetSniffer {
  public:
    bool Feed(const unsigned char* bytes, std::size_t count);
    std::string_view Charset() const;

  private:
    enum class State : std::uint8_t { Start, Header, Backslash, Word, Parameter, Done };
    enum class Family : std::uint8_t { None, Ansi, Mac, Pc, Pca };
    void FinishWord();

    State state = State::Start;
    Family family = Family::None;
    long codePage = 0;  // 0: no \ansicpg seen
    char word[8] = {};  // the control word, cut after 8 letters
    std::uint8_t wordLength = 0;
    bool wordTooLong = false;
    long parameter = 0;
    std::uint8_t digits = 0;
    bool negative = false;
};

// The first 1,024 bytes of an HTML page: a UTF-8 byte-order mark, else the
// first <meta charset> or <meta http-equiv="Content-Type" content="...;
// charset=..."> with a listed label, outside comments. A tag that does not
// end within those bytes does not count.
class HtmlCharsetSniffer {
  public:
    static constexpr std::size_t PrescanSize = 1024;

    bool Feed(const unsigned char* bytes, std::size_t count);
    std::string_view Charset() const;

  private:
    unsigned char head[PrescanSize];
    std::size_t held = 0;
};

// The text of one FidoNet message, from its first byte to its NUL: the set
// its CHRS kludge names (fidonet::CharsetKludge), when that one is listed.
class FidoCharsetSniffer {
  public:
    bool Feed(const unsigned char* bytes, std::size_t count);
    std::string_view Charset() const;

  private:
    fidonet::CharsetKludge kludge;
};

}  // namespace viewer
