// The RTF filter's UTF-8 reading on arbitrary documents. The first bytes
// choose the output room per call and the sizes of the blocks the host
// hands out; the text must equal that of a one-call conversion with whole
// blocks and that of the segment pipeline in a shape the same bytes choose
// (in as many calls), must be well-formed UTF-8, and every call must keep
// the interface's contract. On a document of ASCII bytes whose control words
// all mean the same in both readings, the UTF-8 text must equal the byte
// reading's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "filters/testkit/memory_host.h"
#include "filter_fuzz_pieces.h"
#include "filters/testkit/utf8_check.h"
#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_pipeline.h"

namespace {

constexpr std::size_t headerSize = 9;

lexivo::ResultCode LEXIVO_CALL createUtf8(lexivo::FilteredStream* stream) {
    return CreateFilteredStreamAs(stream, lexivo::TextFormUtf8);
}

lexivo::testkit::Conversion convertAs(bool utf8, const std::uint8_t* doc, std::size_t size,
                                      std::uint32_t room, std::vector<std::uint32_t> blocks) {
    lexivo::testkit::MemoryHost host(doc, size);
    host.readSizes = std::move(blocks);
    host.repeatLastReadSize = true;
    lexivo::testkit::FilterEntryPoints filter = lexivo::testkit::linkedFilter();
    if (utf8) {
        filter.create = &createUtf8;
    }
    const lexivo::testkit::Conversion c = lexivo::testkit::convert(filter, host, {room});
    if (c.createResult != 0 || c.readResult != 0 || c.closeResult != 0 || c.contractBroken ||
        host.endedEarly() || host.record.FilterState != nullptr) {
        std::abort();
    }
    return c;
}

std::string runOnce(bool utf8, const std::uint8_t* doc, std::size_t size, std::uint32_t room,
                    std::vector<std::uint32_t> blocks) {
    return convertAs(utf8, doc, size, room, std::move(blocks)).text;
}

// Whether a word of the UTF-8 reading's own table can change the text of
// an ASCII document: all but those that only choose code pages (a charset
// may name the Symbol font) or the \u skip count, \par, and the list words
// that count for a paragraph number (which only \pndec makes due).
bool changesText(const char* word) {
    const lexivo::rtf::UnicodeWord* w = lexivo::rtf::findUnicodeWord(word);
    if (w == nullptr) {
        return false;
    }
    switch (w->action) {
    case lexivo::rtf::UnicodeFont:
    case lexivo::rtf::UnicodeFontPage:
    case lexivo::rtf::UnicodeAnsiPage:
    case lexivo::rtf::UnicodeSet:
    case lexivo::rtf::UnicodeSkipCount:
    case lexivo::rtf::UnicodeDefaultFont:
    case lexivo::rtf::UnicodeFontTable:
    case lexivo::rtf::UnicodeParagraph:
    case lexivo::rtf::UnicodeListText:
    case lexivo::rtf::UnicodeNumberStart:
        return false;
    default:
        return true;
    }
}

// Whether both readings must give the same text: ASCII bytes only, and no
// control word or symbol whose meaning the UTF-8 reading changes (each
// word taken as the parser takes it: letters, cut to 29).
bool sameInBothReadings(std::string_view doc) {
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (static_cast<unsigned char>(doc[i]) >= 0x80) {
            return false;
        }
    }
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (doc[i] != '\\' || i + 1 >= doc.size()) {
            continue;
        }
        std::size_t j = i + 1;
        while (j < doc.size() && ((doc[j] | 32) >= 'a' && (doc[j] | 32) <= 'z')) {
            ++j;
        }
        const std::string word =
            j == i + 1 ? std::string(1, doc[i + 1])
                       : std::string(doc.substr(i + 1, std::min<std::size_t>(j - i - 1, 29)));
        if (word == "'" || word == "bin" || changesText(word.c_str())) {
            return false;
        }
        // A minus sign after a parameter's digits: the byte reading takes
        // it into the parameter, the UTF-8 reading as text.
        bool digits = false;
        for (std::size_t k = j;
             j > i + 1 && k < doc.size() && (doc[k] == '-' || (doc[k] >= '0' && doc[k] <= '9'));
             ++k) {
            if (doc[k] == '-' && digits) {
                return false;
            }
            digits = digits || doc[k] != '-';
        }
        i = j == i + 1 ? i + 1 : j - 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < headerSize) {
        return 0;
    }
    const std::uint32_t room = lexivo::fuzz::roomOf(data);
    const std::vector<std::uint32_t> blocks = lexivo::fuzz::blocksOf(data, headerSize);
    const std::uint8_t* doc = data + headerSize;
    const std::size_t docSize = size - headerSize;

    const std::string whole = runOnce(true, doc, docSize, lexivo::StreamBlockSize, {});
    if (!lexivo::testkit::wellFormedUtf8(whole)) {
        std::abort();
    }
    const lexivo::testkit::Conversion pieces = convertAs(true, doc, docSize, room, blocks);
    if (pieces.text != whole) {
        std::abort();
    }
    {
        const lexivo::kit::PipelineShape saved = lexivo::rtf::pipelineShape();
        lexivo::rtf::pipelineShape() = lexivo::fuzz::pipelineShapeOf(data);
        const lexivo::testkit::Conversion pipelined = convertAs(true, doc, docSize, room, blocks);
        lexivo::rtf::pipelineShape() = saved;
        if (pipelined.text != whole || pipelined.calls != pieces.calls) {
            std::abort();
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(doc), docSize);
    if (sameInBothReadings(text) &&
        runOnce(false, doc, docSize, lexivo::StreamBlockSize, {}) != whole) {
        std::abort();
    }
    return 0;
}
