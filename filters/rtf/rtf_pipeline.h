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
//
// The UTF-8 reading adds to each group its \uc count, \v and the other
// group flags, and its font; and to the stream the font table, the
// document's pages and default font, a character left open, the footnote
// count and the paragraph numbers. A worker takes the document's settled
// part (fonts, pages, \deff) from where the block pump left the
// conversion, and assumes its sixteen groups hold what the document's
// outermost group held there: the body's text, in ordinary documents. All
// of it is held against the truth, but two counters: the footnote count,
// which only a segment that writes a footnote mark needs to be the true
// one (the others add what they counted to it), and the last paragraph
// number, which a segment that starts after a paragraph that was not
// numbered never reads.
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

// The UTF-8 reading's state where a worker's segment starts, held against
// the true one: everything but the page cache, the pending bytes (none at
// a segment's edges) and the two counters, which adopt() works out.
inline bool sameReading(const UnicodeReading& mine, const UnicodeReading& real) {
    if (mine.on != real.on || mine.flags != real.flags || mine.font != real.font ||
        mine.defaultFont != real.defaultFont || mine.skipLeft != real.skipLeft ||
        mine.highSurrogate != real.highSurrogate || mine.leadByte != real.leadByte ||
        mine.numberPending != real.numberPending || mine.numberStart != real.numberStart ||
        mine.paragraphNumbered != real.paragraphNumbered ||
        mine.previousNumbered != real.previousNumbered ||
        mine.listTextNumbered != real.listTextNumbered || mine.documentPage != real.documentPage ||
        mine.setPage != real.setPage || mine.definingFont != real.definingFont ||
        mine.fontCount != real.fontCount || real.pendingAt != real.pendingEnd) {
        return false;
    }
    return std::memcmp(mine.fonts, real.fonts, sizeof(FontPage) * mine.fontCount) == 0;
}

// The paragraph number is read only after a numbered paragraph; before it,
// the next number is written before it is read.
inline bool numberUnread(const UnicodeReading& u) {
    return u.previousNumbered == 0 && u.paragraphNumbered == 0;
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

    // Moves what the UTF-8 reading still holds to out, so that no segment
    // ends with text pending; false when memory runs out.
    static bool takePending(RtfStreamState& state, kit::ByteArea& out) {
        UnicodeReading& u = state.unicode;
        const std::uint32_t n = u.pendingEnd - u.pendingAt;
        if (n == 0) return true;
        if (!out.reserve(n)) return false;
        std::memcpy(out.end(), u.pending + u.pendingAt, n);
        out.add(n);
        u.pendingAt = 0;
        u.pendingEnd = 0;
        return true;
    }

    static bool scan(Truth& truth, const std::uint8_t* bytes, std::size_t size,
                     kit::ByteArea& out) {
        return kit::feedBlocks(truth, bytes, size, out, scanInto) && takePending(truth, out);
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
        // The UTF-8 reading a worker starts from (off for the byte
        // reading), and the reading where the segment began and ended.
        UnicodeReading primed{};
        UnicodeReading startReading{};
        UnicodeReading endReading{};
        bool numberDead = false;  // the segment does not read the last number
        bool closedLast = false;  // its last brace alone took it to its lowest level

        // The bytes of a "}" and the line ends after it that end a segment
        // of more, or 0.
        static std::size_t closingTail(const std::uint8_t* bytes, std::size_t size) {
            std::size_t k = size;
            while (k > 0 && (bytes[k - 1] == '\r' || bytes[k - 1] == '\n')) k -= 1;
            return k > 1 && bytes[k - 1] == '}' ? size - k + 1 : 0;
        }

        // The document's settled state, from truth as the block pump left
        // it; the assumed groups hold what its outermost group holds.
        void prime(const Truth& truth) {
            if (truth.unicode.on == 0) return;
            primed = truth.unicode;
            std::uint32_t depth = 0;
            for (const GroupNode* n = truth.groupTop; n != nullptr; n = n->next) depth += 1;
            primed.flags = 1;  // \uc1
            primed.font = -1;
            if (truth.lostGroups == 0 && depth == 1) {
                primed.flags = truth.unicode.flags;
                primed.font = truth.unicode.font;
            } else if (truth.lostGroups == 0 && depth >= 2) {
                // The node of the second level from the bottom saved the
                // outermost group's values.
                const GroupNode* n = truth.groupTop;
                for (std::uint32_t k = 2; k < depth; ++k) n = n->next;
                primed.flags = n->savedUnicodeFlags;
                primed.font = n->savedFont;
            }
            primed.skipLeft = 0;
            primed.highSurrogate = 0;
            primed.leadByte = 0;
            primed.numberPending = 0;
            primed.paragraphNumbered = 0;
            primed.previousNumbered = 0;
            primed.listTextNumbered = 0;
            primed.pageValid = 0;
            primed.pendingAt = 0;
            primed.pendingEnd = 0;
        }

        bool speculate(const std::uint8_t* bytes, std::size_t lookback, std::size_t size,
                       kit::ByteArea& out) {
            std::memset(&state, 0, sizeof state);
            initStream(&state);
            state.unicode = primed;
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
                node.savedUnicodeFlags = state.unicode.flags;
                node.savedFont = state.unicode.font;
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
            if (state.unicode.on != 0) {
                // The lookback's text is dropped, what it left pending too.
                state.unicode.pendingAt = 0;
                state.unicode.pendingEnd = 0;
                // A number no step reads: 0 marks it as not yet written
                // (a number given is at least 1).
                numberDead = numberUnread(state.unicode);
                if (numberDead) state.unicode.listNumber = 0;
                startReading = state.unicode;
            }
            // A "}" and line ends that end the segment are scanned apart:
            // when that brace alone takes the segment to its lowest level,
            // as the document's last one does, nothing reads what the level
            // held but the state at the end.
            const std::size_t tail = closingTail(bytes + lookback, size);
            const std::size_t body = size - tail;
            if (body > 0 && !kit::feedBlocks(state, bytes + lookback, body, out, scanInto)) {
                return false;
            }
            const std::uint32_t lowestBefore = state.lowestDepth;
            if (tail > 0 && !kit::feedBlocks(state, bytes + lookback + body, tail, out, scanInto)) {
                return false;
            }
            closedLast = tail > 0 && state.lowestDepth < lowestBefore;
            if (!takePending(state, out)) return false;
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
            if (state.unicode.on != 0) endReading = state.unicode;
            return true;
        }

        // The UTF-8 reading's part of adopt(): whether the reading where the
        // segment began is the true one.
        bool readingMatches(const UnicodeReading& real) const {
            if (!sameReading(startReading, real)) return false;
            // A segment that wrote a footnote mark needs the true count; a
            // number that is read, the true number.
            if (endReading.footnoteMarks != startReading.footnoteMarks &&
                startReading.footnotes != real.footnotes) {
                return false;
            }
            return numberDead || startReading.listNumber == real.listNumber;
        }

        // Moves the true reading to where the segment ended.
        void moveReading(UnicodeReading& real) const {
            const std::uint32_t footnotes =
                real.footnotes + (endReading.footnotes - startReading.footnotes);
            const std::uint32_t marks =
                real.footnoteMarks + (endReading.footnoteMarks - startReading.footnoteMarks);
            const std::uint32_t number =
                numberDead && endReading.listNumber == 0 ? real.listNumber : endReading.listNumber;
            real = endReading;
            real.footnotes = footnotes;
            real.footnoteMarks = marks;
            real.listNumber = number;
            real.pageValid = 0;
        }

        bool adopt(Truth& truth) {
            if (!stackInPool(truth) || !start.matches(truth)) return false;
            const bool utf8 = state.unicode.on != 0;
            if (utf8 != (truth.unicode.on != 0) || (utf8 && !readingMatches(truth.unicode))) {
                return false;
            }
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
                // The reading's values of the level the last brace went
                // back to are only the end's, which are taken from truth.
                if ((k > 0 || !closedLast) && (mine.savedUnicodeFlags != real.savedUnicodeFlags ||
                                               mine.savedFont != real.savedFont)) {
                    return false;
                }
            }
            // With closedLast no level is left open above base: its node
            // stays as it is.
            const GroupNode backTo = truth.groupPool[base];
            for (std::uint32_t k = 0; k < left; ++k) {
                GroupNode& node = truth.groupPool[base + k];
                const std::uint32_t level = base + k;
                const GroupNode& mine = endLevels[lowest + k];
                node.next = level > 0 ? &truth.groupPool[level - 1] : nullptr;
                node.savedDiscarding = mine.savedDiscarding;
                node.savedByteMode = mine.savedByteMode;
                node.savedUnicodeFlags = mine.savedUnicodeFlags;
                node.savedFont = mine.savedFont;
            }
            truth.poolUsed = base + left;
            truth.groupTop = truth.poolUsed > 0 ? &truth.groupPool[truth.poolUsed - 1] : nullptr;
            end.restore(truth);
            if (utf8) {
                moveReading(truth.unicode);
                if (closedLast) {
                    truth.unicode.flags = backTo.savedUnicodeFlags;
                    truth.unicode.font = backTo.savedFont;
                }
            }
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
