// The HTML scanner: per-stream state and the resumable byte loop that turns
// HTML into plain text (tags dropped or turned into separators, entities
// resolved, scripts, comments and the document head other than its title
// left out).
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/api/filter_api.h"
#include "filters/kit/block_pump.h"

namespace lexivo::html {

namespace unicode {
struct PageSource;
}

// The longest UTF-8 text of one character reference: a name of at most 255
// bytes, of which a prefix may be a reference and the rest is kept as
// written.
inline constexpr std::size_t longestReferenceText = 264;

enum ScanState : std::uint8_t {
    InText = 0,
    AfterLess = 1,  // just after "<"
    InTag = 2,
    InEntity = 3,  // after "&"
    InComment = 4,
    AfterBang = 5,        // after "<!"
    AfterBangDash = 6,    // after "<!-"
    CommentDash = 7,      // inside a comment, after one "-"
    CommentDashDash = 8,  // inside a comment, after two or more "-"
};

inline constexpr std::uint32_t inputBlockSize = StreamBlockSize;
inline constexpr std::uint8_t maxTextLength = 255;

// One block per stream; everything the scanner needs between calls. The
// last block read from the host, with its scan and last index, comes first
// (in the UTF-8 reading: the page's bytes not yet decoded).
struct HtmlStreamState : kit::InputBlock {
    std::uint8_t scanState;
    std::uint8_t lastEmitted;      // last byte written to the output
    std::uint8_t inHead;           // the end of the document head has not been seen
    std::uint8_t visible;          // text is being output
    std::uint8_t outsideScript;    // not inside a script
    std::uint8_t entityName[256];  // length-prefixed, as written
    std::uint8_t tagText[256];     // length-prefixed, upper case, cut at 255

    // The UTF-8 reading only: the page's source and decoder (null for the
    // code-page text), and the rest of a reference's text that did not fit
    // the room of the call that ended it.
    unicode::PageSource* page;
    std::uint16_t heldIndex;
    std::uint16_t heldLength;
    std::uint8_t held[longestReferenceText];
};

// Whether this processor lets the scanner take visible text a window of 64
// bytes (32 on 32-bit x86) at a time, with AVX-512 byte compression; it then
// does so unless switched off. The tests switch it off to run the
// sixteen-byte path as well. setWideScan returns whether it was on.
bool wideScanSupported();
bool setWideScan(bool on);

// Sets the fields of a fresh stream (the input block is left as it is).
void initStreamState(HtmlStreamState& state);

// The caller's output area for one read call.
struct OutputArea {
    std::uint8_t* bytes;
    std::uint32_t size;
    std::uint32_t produced;
};

// Scans inputBlock[scanIndex..lastIndex] until it is used up or the output
// area is full. Each input byte adds at most one output byte.
void scanInput(HtmlStreamState& state, OutputArea& out);

// The same over the bytes from p to end (the UTF-8 reading's decoded text);
// returns where it stopped. A reference of the UTF-8 reading may leave text
// held (heldLength), which the caller writes first on the next call.
const std::uint8_t* scanBytes(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                              const std::uint8_t* end);

// What a closing ">" does: script switch, head handling, separator.
void finishTag(HtmlStreamState& state, OutputArea& out);

// What the end of "&name" does: a numeric reference, a named entity, or one
// space.
void finishEntity(HtmlStreamState& state, OutputArea& out);

// Reads a numeric reference without its "#": an optional sign, then decimal
// digits or "$" and hexadecimal digits, the value within 32 bits. False for
// anything else.
bool readNumber(const std::uint8_t* text, std::uint32_t length, std::uint32_t* value);

}  // namespace lexivo::html
