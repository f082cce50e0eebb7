// A look ahead in a BufferedInput that comes back: it reads on from where
// it began, at most limit bytes, and when it ends the input stands where it
// stood (BufferedInput::Here and Return), so that a printer reads the same
// bytes after it. Over a source that cannot read again, the look must stay
// within what the source keeps.
#pragma once

#include <cstdint>
#include <string>

#include "fidonet/common/buffered_input.h"

namespace fidonet {

class LookAhead {
  public:
    LookAhead(BufferedInput& input, std::uint64_t limit)
        : input(input), start(input.Here()), limit(limit) {}
    // Back where it began, as if nothing had been read.
    ~LookAhead() { input.Return(start); }
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // Copies the next bytes, at most size of them (to place; null: none is
    // kept); gives how many there were.
    std::uint32_t Take(unsigned char* place, std::uint32_t size);
    // Moves over count bytes; false at the end of what may be read.
    bool Skip(std::uint32_t count) { return Take(nullptr, count) == count; }
    // Moves over one NUL-terminated string.
    void SkipString();
    // The character set named by the CHRS kludge of the message text that
    // starts here (CharsetKludge), read up to its NUL or the limit; empty
    // when it names none.
    std::string TextCharset();

  private:
    // The window of bytes still allowed; empty at the limit.
    const unsigned char* Window(std::uint32_t* count);
    void Advance(std::uint32_t count) { input.Advance(count); }

    BufferedInput& input;
    const BufferedInput::Mark start;
    const std::uint64_t limit;
};

}  // namespace fidonet
