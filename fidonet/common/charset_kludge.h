// The character set that a FidoNet message names for its text: the first
// kludge line "^ACHRS: NAME LEVEL" (or the older "^ACHARSET: NAME") of the
// text, FTS-5003. Lines end at CR; LF carries no meaning; the NUL ends the
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fidonet {

// Fed the bytes of one message text in order, in blocks of any size, with a
// fixed amount of state.
class CharsetKludge {
  public:
    // true once more bytes cannot change the answer.
    bool Feed(const unsigned char* bytes, std::size_t count);
    // NAME as the message writes it (at most the first 80 bytes of the line
    // are kept); empty when the text names none.
    std::string_view Name() const { return std::string_view(kludge + nameStart, nameLength); }

  private:
    enum class State : std::uint8_t { LineStart, Kludge, InLine, Done };
    void FinishKludge();

    static constexpr std::size_t KludgeRoom = 80;
    State state = State::LineStart;
    char kludge[KludgeRoom];
    std::size_t kludgeLength = 0;
    // Where NAME lies in kludge once found (offsets, so that a copy holds its own).
    std::size_t nameStart = 0;
    std::size_t nameLength = 0;
};

}  // namespace fidonet
