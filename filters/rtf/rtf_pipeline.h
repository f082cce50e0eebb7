// The RTF parser in the segment pipeline: how a worker guesses the state
// where its segment starts, and how that guess is held against the true one.
//
// Besides the token being read, the parser's state is the group stack:
// for each open group, whether text was being discarded and the byte mode
// when it opened. A worker cannot know how deep its segment starts, so it
// begins its lookback inside sixteen groups of ordinary text, with nothing
// discarded; the groups the lookback opens and closes settle the top of
// the stack. While the segment is scanned the parser notes the lowest
// level it came down to: only the groups from that level up are the
// segment's business. The guess holds where the true stack has, from the
// top, the same groups down to that level and the same token state; the
// segment's end is then the true stack below that level with the groups
// the worker left open on top.
//
// Only stacks made of the state block's own nodes (32 levels) are guessed
// and moved; deeper documents, a lost group or another allocator than the
// library's own leave the segment to the calling thread.
#pragma once
#include <cstring>

#include "filters/kit/segment_pipeline.h"
#include "filters/rtf/rtf_parser.h"

namespace lexivo::rtf {

// The parser's state between two bytes, but for the group stack.
struct TokenPoint {
    std::uint32_t scanState, starPending, discarding, byteMode;
    std::int32_t binaryLeft;
    std::uint32_t hexDigitsLeft, hexValue;
    // Only while a control word or its parameter is being read; the value
    // is worked out when the parameter ends.
    std::int32_t parameter;
    std::uint32_t negative, tokenLength;
    char wordBuffer[wordCapacity];
    char digitBuffer[digitCapacity];

    void note(const RtfStreamState& s) {
        scanState = s.scanState;
        starPending = s.starPending;
        discarding = s.discarding;
        byteMode = s.byteMode;
        binaryLeft = s.binaryLeft;
        hexDigitsLeft = s.hexDigitsLeft;
        hexValue = s.hexValue;
        parameter = s.parameter;
        negative = s.negative;
        tokenLength = s.tokenLength;
        std::memcpy(wordBuffer, s.wordBuffer, sizeof wordBuffer);
        std::memcpy(digitBuffer, s.digitBuffer, sizeof digitBuffer);
    }
    void restore(RtfStreamState& s) const {
        s.scanState = scanState;
        s.starPending = starPending;
        s.discarding = discarding;
        s.byteMode = byteMode;
        s.binaryLeft = binaryLeft;
        s.hexDigitsLeft = hexDigitsLeft;
        s.hexValue = hexValue;
        s.parameter = parameter;
        s.negative = negative;
        s.tokenLength = tokenLength;
        std::memcpy(s.wordBuffer, wordBuffer, sizeof wordBuffer);
        std::memcpy(s.digitBuffer, digitBuffer, sizeof digitBuffer);
    }
    bool matches(const RtfStreamState& s) const {
        if (scanState != s.scanState || starPending != s.starPending ||
            discarding != s.discarding || byteMode != s.byteMode || binaryLeft != s.binaryLeft ||
            hexDigitsLeft != s.hexDigitsLeft || hexValue != s.hexValue) {
            return false;
        }
        if (scanState == ScanText) return true;
        if (negative != s.negative || tokenLength != s.tokenLength) return false;
        // A word's letters so far; or the whole word, ended by its NUL,
        // and the parameter's digits so far.
        if (scanState == ScanWord) return std::memcmp(wordBuffer, s.wordBuffer, tokenLength) == 0;
        return std::strncmp(wordBuffer, s.wordBuffer, sizeof wordBuffer) == 0 &&
               std::memcmp(digitBuffer, s.digitBuffer, tokenLength) == 0;
    }
};

// Whether every open group of s has its node in the pool, none lost.
inline bool stackInPool(const RtfStreamState& s) {
    return s.lostGroups == 0 &&
           s.groupTop == (s.poolUsed > 0 ? &s.groupPool[s.poolUsed - 1] : nullptr);
}

struct RtfPipeline {
    using Truth = RtfStreamState;

    static std::uint32_t scanInto(RtfStreamState& state, std::uint32_t room, std::uint8_t* at) {
        std::uint32_t count = 0;
        state.outBuffer = at;
        state.outCount = &count;
        scanInput(&state, room);
        return count;
    }

    static bool scan(Truth& truth, const std::uint8_t* bytes, std::size_t size,
                     kit::ByteArea& out) {
        return kit::feedBlocks(truth, bytes, size, out, scanInto);
    }

    static constexpr std::uint32_t assumedGroups = 16;

    struct Guess {
        RtfStreamState state;
        TokenPoint start, end;
        std::uint32_t startDepth = 0;  // the worker's levels where the segment began
        std::uint32_t lowest = 0;      // the lowest level the segment came down to
        std::uint32_t endDepth = 0;
        GroupNode startLevels[groupPoolSize];
        GroupNode endLevels[groupPoolSize];
        kit::ByteArea dropped;  // the lookback's text

        bool speculate(const std::uint8_t* bytes, std::size_t lookback, std::size_t size,
                       kit::ByteArea& out) {
            std::memset(&state, 0, sizeof state);
            initStream(&state);
            const bool usable = run(bytes, lookback, size, out);
            releaseGroups(&state);
            return usable;
        }

        bool run(const std::uint8_t* bytes, std::size_t lookback, std::size_t size,
                 kit::ByteArea& out) {
            if (state.poolUsed != 0) return false;  // nodes come from another allocator
            for (std::uint32_t level = 0; level < assumedGroups; ++level) {
                GroupNode& node = state.groupPool[level];
                node.next = level > 0 ? &state.groupPool[level - 1] : nullptr;
                node.savedDiscarding = 0;
                node.savedByteMode = BytesPlain;
            }
            state.poolUsed = assumedGroups;
            state.groupTop = &state.groupPool[assumedGroups - 1];
            dropped.clear();
            if (lookback > 0 && !kit::feedBlocks(state, bytes, lookback, dropped, scanInto)) {
                return false;
            }
            if (!stackInPool(state)) return false;
            start.note(state);
            startDepth = state.poolUsed;
            std::memcpy(startLevels, state.groupPool, sizeof(GroupNode) * startDepth);
            state.lowestDepth = startDepth;
            if (size > 0 && !kit::feedBlocks(state, bytes + lookback, size, out, scanInto)) {
                return false;
            }
            // A segment that closed every group it was given may have closed
            // one more than the true stack holds.
            if (!stackInPool(state) || state.lowestDepth == 0 || state.lowestDepth > startDepth ||
                state.lowestDepth > state.poolUsed) {
                return false;
            }
            end.note(state);
            lowest = state.lowestDepth;
            endDepth = state.poolUsed;
            std::memcpy(endLevels, state.groupPool, sizeof(GroupNode) * endDepth);
            return true;
        }

        bool adopt(Truth& truth) {
            if (!stackInPool(truth) || !start.matches(truth)) return false;
            const std::uint32_t touched = startDepth - lowest;
            const std::uint32_t left = endDepth - lowest;
            if (truth.poolUsed < touched || truth.poolUsed - touched + left > groupPoolSize) {
                return false;
            }
            const std::uint32_t base = truth.poolUsed - touched;
            for (std::uint32_t k = 0; k < touched; ++k) {
                const GroupNode& mine = startLevels[lowest + k];
                const GroupNode& real = truth.groupPool[base + k];
                if (mine.savedDiscarding != real.savedDiscarding ||
                    mine.savedByteMode != real.savedByteMode) {
                    return false;
                }
            }
            for (std::uint32_t k = 0; k < left; ++k) {
                GroupNode& node = truth.groupPool[base + k];
                const std::uint32_t level = base + k;
                node.next = level > 0 ? &truth.groupPool[level - 1] : nullptr;
                node.savedDiscarding = endLevels[lowest + k].savedDiscarding;
                node.savedByteMode = endLevels[lowest + k].savedByteMode;
            }
            truth.poolUsed = base + left;
            truth.groupTop = truth.poolUsed > 0 ? &truth.groupPool[truth.poolUsed - 1] : nullptr;
            end.restore(truth);
            truth.scanIndex = 0;
            truth.lastIndex = -1;
            return true;
        }
    };
};

// The shape the filter uses; the tests change it.
kit::PipelineShape& pipelineShape();

// The filter's counts of pipelines and segments taken, for the tests.
kit::PipelineCounts& pipelineCounts();

}  // namespace lexivo::rtf
