// The HTML scanner in the segment pipeline: how a worker guesses the state
// where its segment starts, and how that guess is held against the true one.
//
// The scanner's state between bytes is small: what it is scanning (text, a
// tag, an entity, a comment), the last byte it wrote, whether the head,
// a script or hidden text is open, and the tag or entity name read so far.
// A worker starts its lookback as in the body of a document, outside any
// script, with nothing written; the first tag it sees closes settles the
// rest.
#pragma once
#include <cstring>

#include "filters/html/html_parser.h"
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

struct HtmlPipeline {
    using Truth = HtmlStreamState;

    static std::uint32_t scanInto(HtmlStreamState& state, std::uint32_t room, std::uint8_t* at) {
        OutputArea out{at, room, 0};
        scanInput(state, out);
        return out.produced;
    }

    static bool scan(Truth& truth, const std::uint8_t* bytes, std::size_t size,
                     kit::ByteArea& out) {
        return kit::feedBlocks(truth, bytes, size, out, scanInto);
    }

    struct Guess {
        HtmlStreamState state;
        ScanPoint start;        // the state the segment was scanned from
        ScanPoint end;          // and the state it left
        kit::ByteArea dropped;  // the lookback's text

        bool speculate(const std::uint8_t* bytes, std::size_t lookback, std::size_t size,
                       kit::ByteArea& out) {
            initStreamState(state);
            state.inHead = 0;
            dropped.clear();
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

        bool adopt(Truth& truth) {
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
