// The HTML scanner in the segment pipeline: how a worker guesses the state
// where its segment starts, and how that guess is held against the true one.
//
// The scanner's state between bytes is small: what it is scanning (text, a
// tag, an entity, a comment), the last byte it wrote, whether the head,
// a script or hidden text is open, and the tag or entity name read so far.
// A worker starts its lookback as in the body of a document, outside any
// script, with nothing written; the first tag it sees closes settles the
// rest. The UTF-8 reading adds its page: the set, known once the page has
// begun, is taken from where the conversion stands when the pipeline
// starts; the decoder starts afresh at the lookback (every set here finds
// its way back to the character boundary within a few bytes, UTF-16 by
// where its ASCII markup stands), and no list is open there.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "filters/html/html_parser.h"
#include "filters/html/html_unicode.h"
#include "filters/kit/segment_pipeline.h"

namespace lexivo::html {

// Everything of HtmlStreamState that decides what the scanner does next;
// a name buffer counts only while a tag or entity is being read, and then
// only as far as its length byte says.
struct ScanPoint {
    std::uint8_t scanState, lastEmitted, inHead, visible, outsideScript;
    std::uint8_t entityName[256];
    std::uint8_t tagText[256];

    void note(const HtmlStreamState& s) {
        scanState = s.scanState;
        lastEmitted = s.lastEmitted;
        inHead = s.inHead;
        visible = s.visible;
        outsideScript = s.outsideScript;
        std::memcpy(entityName, s.entityName, sizeof entityName);
        std::memcpy(tagText, s.tagText, sizeof tagText);
    }
    void restore(HtmlStreamState& s) const {
        s.scanState = scanState;
        s.lastEmitted = lastEmitted;
        s.inHead = inHead;
        s.visible = visible;
        s.outsideScript = outsideScript;
        std::memcpy(s.entityName, entityName, sizeof entityName);
        std::memcpy(s.tagText, tagText, sizeof tagText);
    }
    bool matches(const HtmlStreamState& s) const {
        if (scanState != s.scanState || lastEmitted != s.lastEmitted || inHead != s.inHead ||
            visible != s.visible || outsideScript != s.outsideScript) {
            return false;
        }
        if (scanState == InEntity &&
            std::memcmp(entityName, s.entityName, std::size_t{entityName[0]} + 1) != 0) {
            return false;
        }
        if (scanState == InTag &&
            std::memcmp(tagText, s.tagText, std::size_t{tagText[0]} + 1) != 0) {
            return false;
        }
        return true;
    }
};

// What the UTF-8 reading keeps besides the scanner's state: the decoder
// in the middle of a character, and the lists open around the text.
struct PagePoint {
    unicode::PageDecoder decoder;
    std::uint32_t listDepth, numberedLists;
    std::uint32_t itemNumbers[32];

    void note(const unicode::PageSource& page) {
        decoder = page.decoder;
        listDepth = page.listDepth;
        numberedLists = page.numberedLists;
        std::memcpy(itemNumbers, page.itemNumbers, sizeof itemNumbers);
    }
    void restore(unicode::PageSource& page) const {
        page.decoder = decoder;
        page.listDepth = listDepth;
        page.numberedLists = numberedLists;
        std::memcpy(page.itemNumbers, itemNumbers, sizeof itemNumbers);
    }
    // The decoder's fields that count for its set and what it holds.
    bool decoderMatches(const unicode::PageDecoder& d) const {
        const unicode::PageDecoder& e = decoder;
        if (e.charset != d.charset || e.held != d.held || e.needed != d.needed ||
            e.surrogate != d.surrogate) {
            return false;
        }
        if (e.needed != 0 && (e.lower != d.lower || e.upper != d.upper)) return false;
        if (e.charset == unicode::Utf16Le || e.charset == unicode::Utf16Be)
            return e.held == 0 || e.oddByte == d.oddByte;
        if (e.charset == unicode::Undecoded) return true;
        return std::memcmp(e.sequence, d.sequence, e.held < 4 ? e.held : 4) == 0;
    }
    // The open levels: their kind, and for a numbered one its last number.
    bool listsMatch(const unicode::PageSource& page) const {
        if (listDepth != page.listDepth) return false;
        const std::uint32_t levels = listDepth < 32 ? listDepth : 32;
        const std::uint32_t mask = levels == 32 ? ~0u : (1u << levels) - 1;
        if (((numberedLists ^ page.numberedLists) & mask) != 0) return false;
        for (std::uint32_t level = 0; level < levels; ++level) {
            if ((numberedLists >> level & 1) != 0 &&
                itemNumbers[level] != page.itemNumbers[level]) {
                return false;
            }
        }
        return true;
    }
    bool matches(const unicode::PageSource& page) const {
        return decoderMatches(page.decoder) && listsMatch(page);
    }
};

// The unit boundary of a UTF-16 page's bytes: 1 when its ASCII markup and
// blanks stand at odd offsets, else 0.
inline std::size_t utf16Alignment(const std::uint8_t* bytes, std::size_t size, bool little) {
    std::size_t hits[2] = {0, 0};
    for (std::size_t i = 0; i + 1 < size; ++i) {
        const std::uint8_t low = little ? bytes[i] : bytes[i + 1];
        const std::uint8_t high = little ? bytes[i + 1] : bytes[i];
        hits[i & 1] += high == 0 && (low == '<' || low == '>' || low == ' ' || low == '\n');
    }
    return hits[1] > hits[0] ? 1 : 0;
}

struct HtmlPipeline {
    using Truth = HtmlStreamState;

    static std::uint32_t scanInto(HtmlStreamState& state, std::uint32_t room, std::uint8_t* at) {
        OutputArea out{at, room, 0};
        scanInput(state, out);
        return out.produced;
    }

    // The UTF-8 reading: what the state holds first, then the page's bytes,
    // decoded and scanned. Null bytes are the end of the page (a segment
    // that a failing read left empty is no end).
    static bool feedPage(HtmlStreamState& state, const std::uint8_t* bytes, std::size_t size,
                         kit::ByteArea& out) {
        if (bytes == nullptr) state.page->ended = true;
        std::size_t done = 0;
        for (;;) {
            if (!out.reserve(StreamBlockSize)) return false;
            OutputArea area{out.end(), StreamBlockSize, 0};
            unicode::advance(state, area);
            out.add(area.produced);
            if (area.produced == area.size) continue;  // more may be held
            if (done == size) return true;
            const std::size_t piece = std::min<std::size_t>(size - done, StreamBlockSize);
            std::memcpy(state.inputBlock, bytes + done, piece);
            state.scanIndex = 0;
            state.lastIndex = static_cast<std::int32_t>(piece) - 1;
            done += piece;
        }
    }

    static bool scan(Truth& truth, const std::uint8_t* bytes, std::size_t size,
                     kit::ByteArea& out) {
        if (truth.page != nullptr) return feedPage(truth, bytes, size, out);
        return kit::feedBlocks(truth, bytes, size, out, scanInto);
    }

    // Nothing of the UTF-8 reading is waiting to be decoded or written: the
    // state a segment's end leaves.
    static bool settled(const HtmlStreamState& s) {
        const unicode::PageSource& page = *s.page;
        return s.scanIndex > s.lastIndex && s.heldLength == 0 &&
               page.textIndex == page.textLength && page.headIndex == page.headLength &&
               page.sniffed && !page.ended;
    }

    struct Guess {
        HtmlStreamState state;
        ScanPoint start;        // the state the segment was scanned from
        ScanPoint end;          // and the state it left
        kit::ByteArea dropped;  // the lookback's text
        // The UTF-8 reading: the worker's page and the page's set, from prime.
        unicode::PageSource* page = nullptr;
        bool utf8 = false;
        unicode::Charset charset = unicode::Windows1252;
        PagePoint pageStart, pageEnd;

        Guess() = default;
        Guess(const Guess&) = delete;
        Guess& operator=(const Guess&) = delete;
        ~Guess() { std::free(page); }

        // The UTF-8 reading's page is known by now: its set is the guess's.
        void prime(const Truth& truth) {
            if (truth.page == nullptr) return;
            utf8 = true;
            charset = truth.page->decoder.charset;
            page = static_cast<unicode::PageSource*>(
                platform::RefusableMalloc(sizeof(unicode::PageSource)));
        }

        bool speculate(const std::uint8_t* bytes, std::size_t lookback, std::size_t size,
                       kit::ByteArea& out) {
            initStreamState(state);
            state.inHead = 0;
            dropped.clear();
            if (utf8) return speculatePage(bytes, lookback, size, out);
            if (lookback > 0 && !kit::feedBlocks(state, bytes, lookback, dropped, scanInto)) {
                return false;
            }
            start.note(state);
            if (size > 0 && !kit::feedBlocks(state, bytes + lookback, size, out, scanInto)) {
                return false;
            }
            end.note(state);
            return true;
        }

        // The same for the UTF-8 reading, the decoder started at the
        // lookback (for UTF-16 on the unit boundary its bytes suggest).
        bool speculatePage(const std::uint8_t* bytes, std::size_t lookback, std::size_t size,
                           kit::ByteArea& out) {
            if (page == nullptr) return false;
            unicode::startPage(*page);
            page->sniffed = true;
            unicode::startDecoder(page->decoder, charset);
            state.page = page;
            state.scanIndex = 0;
            state.lastIndex = -1;
            std::size_t skip = 0;
            if (charset == unicode::Utf16Le || charset == unicode::Utf16Be) {
                skip = utf16Alignment(bytes, lookback, charset == unicode::Utf16Le);
            }
            if (lookback > skip && !feedPage(state, bytes + skip, lookback - skip, dropped)) {
                return false;
            }
            start.note(state);
            pageStart.note(*page);
            if (size > 0 && !feedPage(state, bytes + lookback, size, out)) return false;
            end.note(state);
            pageEnd.note(*page);
            return true;
        }

        bool adopt(Truth& truth) {
            if (utf8) {
                if (truth.page == nullptr || !settled(truth) || !start.matches(truth) ||
                    !pageStart.matches(*truth.page)) {
                    return false;
                }
                end.restore(truth);
                pageEnd.restore(*truth.page);
                return true;
            }
            if (!start.matches(truth)) return false;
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

}  // namespace lexivo::html
