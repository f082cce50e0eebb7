// The RTF filter's parser: a resumable byte-level state machine that turns an
// RTF document into its bare text. The control words it knows and the byte
// classes it scans by are the constant tables of rtf_tables.h.
//
// All parser state lives in one RtfStreamState block, so a control word,
// parameter, escape, binary run or group split by an input-block boundary or
// by a full output buffer continues in the next block or call as if the
// input were contiguous. Nothing is allocated per byte: only the state block,
// which holds the nodes of the outermost groups, and one small GroupNode per
// open group nested deeper than those.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/api/filter_api.h"
#include "filters/kit/block_pump.h"
#include "filters/rtf/rtf_tables.h"

namespace lexivo::rtf {

enum ScanState : std::uint32_t {
    ScanText = 0,
    ScanWord = 1,
    ScanParameter = 2,
};

enum ByteMode : std::uint32_t {
    BytesPlain = 0,
    BytesBinary = 1,
    BytesHex = 2,
};

inline constexpr std::uint32_t inputBlockSize = lexivo::StreamBlockSize;
inline constexpr std::uint32_t wordCapacity = 30;   // 29 characters and the NUL
inline constexpr std::uint32_t digitCapacity = 20;  // 19 digits and the NUL
inline constexpr std::uint32_t groupPoolSize = 32;

struct GroupNode {
    GroupNode* next;
    std::uint32_t savedDiscarding;
    std::uint32_t savedByteMode;
};

// The input block, with its scan and last index, comes first.
struct RtfStreamState : kit::InputBlock {
    std::uint32_t scanState;
    std::uint32_t starPending;
    std::int32_t binaryLeft;
    std::int32_t parameter;
    std::uint32_t discarding;
    std::uint32_t byteMode;
    GroupNode* groupTop;
    std::uint32_t lostGroups;
    std::uint32_t hexDigitsLeft;
    std::uint32_t hexValue;
    std::uint32_t negative;
    std::uint32_t tokenLength;
    std::uint8_t* outBuffer;
    std::uint32_t* outCount;
    char wordBuffer[wordCapacity];
    char digitBuffer[digitCapacity];
    // The node of the group closed last, kept for the next "{" so that a
    // run of sibling groups costs one allocation; freed with the state.
    GroupNode* spareNode;
    // The nodes of the 32 outermost open groups: groupPool[0] to
    // groupPool[poolUsed - 1], handed out and taken back in the order groups
    // open and close, so that nesting costs no allocation. Only deeper
    // groups allocate their nodes. A conversion that starts while
    // memoryHooks holds another allocator than the library's own begins with
    // the pool used up, so that every node comes from that allocator.
    std::uint32_t poolUsed;
    GroupNode groupPool[groupPoolSize];
    // The lowest poolUsed has come down to since it was last set, or a
    // level below that: the levels under it have not been touched. The
    // segment pipeline sets it where a worker's segment starts.
    std::uint32_t lowestDepth;
};

// Sets up a zero-filled state block for a new stream. Reads memoryHooks.
void initStream(RtfStreamState* state);

// Processes the bytes of inputBlock from scanIndex to lastIndex, emitting at
// most `room` bytes in total into outBuffer (counted in *outCount).
void scanInput(RtfStreamState* state, std::uint32_t room);

// Frees every group node still open, and the spare node.
void releaseGroups(RtfStreamState* state);

// Where state blocks and group nodes come from. Tests replace these to
// exercise the paths taken when memory runs out.
struct MemoryHooks {
    void* (*allocate)(std::size_t size);
    void (*release)(void* block);
};
MemoryHooks& memoryHooks();

// Whether this processor lets scanInput look at the input through AVX2
// windows, chosen when the library is loaded; it then does so unless
// switched off. The tests switch it off to run the SSE2 windows over the
// same inputs. setWideScan returns whether it was on.
bool wideScanSupported();
bool setWideScan(bool on);

// The same for the windows that settle all their tokens from bit masks and
// pack their kept bytes with AVX-512 byte compression; they come before
// the AVX2 ones where the processor has both. setPackedScan returns whether
// they were on.
bool packedScanSupported();
bool setPackedScan(bool on);

}  // namespace lexivo::rtf
