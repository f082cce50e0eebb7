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

namespace lexivo::wordperfect {

// Size of one input window, and of each ReadSource request.
inline constexpr std::int32_t WindowSize = 65536;

// The first window must hold at least the file header.
inline constexpr std::int32_t MinimumHeaderSize = 32;

// RefillBuffer's end-of-input code; it never leaves the library.
inline constexpr ResultCode EndOfInput = 10001;

// Decoder phases.
inline constexpr std::uint8_t PhaseCode = 0;        // between codes
inline constexpr std::uint8_t PhaseLengthLow = 1;   // low byte of a function's length
inline constexpr std::uint8_t PhaseLengthHigh = 2;  // high byte of that length
inline constexpr std::uint8_t PhaseCharNumber = 3;  // number of an extended character
inline constexpr std::uint8_t PhaseCharSet = 4;     // its character set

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

// The constant extension list: "WPD", 0, 0.
const char* WpdExtensions();

// Attaches State (null when it could not be allocated: 14) to Stream, reads
// the first window and checks the signature and the header.
ResultCode OpenWpdReader(FilteredStream* Stream, WpdReaderState* State);

// Brings the next window into State->Buffer, seeking over the bytes between
// the end of the current window and Position. Returns 0, a host error, 13, or
// EndOfInput.
ResultCode RefillBuffer(FilteredStream* Stream, WpdReaderState* State);

// Decodes up to Room bytes of text into Output.
ResultCode ReadWpdText(FilteredStream* Stream, void* Output, std::uint32_t Room,
                       std::uint32_t* Produced);

// Frees the state attached to Stream.
ResultCode CloseWpdReader(FilteredStream* Stream);

}  // namespace lexivo::wordperfect
