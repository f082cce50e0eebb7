// The WordPerfect decoder behind codesieve's four exports.
//
// The document is read one 65,536-byte window at a time through the host's
// callbacks and decoded byte by byte by a five-phase state machine that
// never looks back, so a code that straddles two windows decodes exactly
// like one inside a window. Bytes the decoder would only pass over beyond
// the current window are skipped with a forward seek instead of being read.
#pragma once

#include <cstdint>

#include "filters/api/filter_api.h"
#include "filters/wordperfect/wordperfect_tables.h"

namespace lexivo::wordperfect {

// Size of one input window, and of each ReadSource request.
inline constexpr std::int32_t WindowSize = 65536;
static_assert(WindowSize == StreamBlockSize, "a window is one block of the host's source");

// The first window must hold at least the file header.
inline constexpr std::int32_t MinimumHeaderSize = 32;

// RefillBuffer's end-of-input code; it never leaves the library.
inline constexpr ResultCode EndOfInput = 10001;

// The private state of one conversion, allocated as one block.
struct WpdReaderState {
    std::uint8_t Buffer[WindowSize];  // the current window of the input file
    std::int32_t BufferStart;         // file offset of Buffer[0]
    std::int32_t DocumentStart;       // file offset of the document area
    std::int32_t DataLimit;           // bound for the end of every window after the first; 0: none
    std::int32_t Position;            // index of the next byte to decode; may pass Count
    std::int32_t Count;               // valid bytes in Buffer
    std::uint8_t Phase;
    std::int32_t FunctionLength;  // length of the variable-length function passed over
    std::uint8_t CharNumber;      // number of the extended character being decoded
    // The failure that ended the conversion; every later read returns it
    // again instead of decoding from a state the failure left behind.
    ResultCode Failure;
};

// Attaches State (null when it could not be allocated: 14) to Stream, reads
// the first window and checks the signature and the header.
ResultCode OpenWpdReader(FilteredStream* Stream, WpdReaderState* State);

// Brings the next window into State->Buffer, seeking over the bytes between
// the end of the current window and Position. Returns 0, a host error, 13, or
// EndOfInput.
ResultCode RefillBuffer(FilteredStream* Stream, WpdReaderState* State);

// One ReadFilteredStream call on an open conversion: decodes up to Room
// bytes of text into Output and sets *Produced to their number, refilling
// the window as it goes. After a failure every call returns it again.
ResultCode DecodeText(FilteredStream* Stream, WpdReaderState* State, void* Output,
                      std::uint32_t Room, std::uint32_t* Produced);

}  // namespace lexivo::wordperfect
