// Drives the HTML filter through its exports the way the host does. The
// first bytes choose the output room per call, a pattern of input block
// sizes and a shape for the pipeline that converts large sources on several
// threads (its segments a few bytes long, so that the page spans many);
// the rest is the page. The text must not depend on those choices, whether
// one thread converts or several, no call may overrun its room, the end of
// the text may only be reported once the whole source has been read, and
// the text must be what the state tables give when read one byte at a time,
// with and without the wide scan. A read that fails at a call the same bytes
// choose, on one thread or in the pipeline, must come back as that call's
// code, after a text that begins the whole one.
//
// The UTF-8 reading (CreateFilteredStreamAs) of the same page must not depend
// on the room and blocks either, nor on whether the pipeline's threads
// convert it, must always be valid UTF-8, must give a failing read's code
// after a text that begins its whole one, and on ASCII
// text without tags or references (where the two readings' rules meet) must
// be the code-page text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filters/html/html_pipeline.h"
#include "filters/html/html_reference.h"
#include "filters/testkit/utf8_check.h"
#include "filters/testkit/memory_host.h"

using lexivo::testkit::MemoryHost;

namespace {

constexpr lexivo::kit::PipelineShape oneThread{0, lexivo::StreamBlockSize, 0, 0};

// The text of the page in the form asked for. The code-page text has at
// most one byte for each page byte; in UTF-8 a page byte gives at most one
// character of four bytes or a reference's text, which takes at least two
// page bytes.
std::string convert(std::string_view page, std::uint32_t room, std::vector<std::uint32_t> blocks,
                    const lexivo::kit::PipelineShape& shape = oneThread,
                    std::uint32_t form = lexivo::TextFormCodePage) {
    lexivo::html::pipelineShape() = shape;
    MemoryHost host(page);
    host.readSizes = std::move(blocks);
    lexivo::FilteredStream& stream = host.record;
    const lexivo::ResultCode created = form == lexivo::TextFormCodePage
                                           ? CreateFilteredStream(&stream)
                                           : CreateFilteredStreamAs(&stream, form);
    if (created != 0) std::abort();
    const std::size_t most =
        form == lexivo::TextFormCodePage ? page.size() : 4 * page.size() + lexivo::html::longestReferenceText;
    std::vector<std::uint8_t> area(room);
    std::string text;
    for (;;) {
        std::uint32_t produced = 0;
        if (ReadFilteredStream(&stream, area.data(), room, &produced) != 0) std::abort();
        if (produced > room) std::abort();
        if (produced == 0) break;
        text.append(reinterpret_cast<const char*>(area.data()), produced);
        if (text.size() > most) std::abort();
    }
    if (host.position != static_cast<std::int64_t>(page.size()))
        std::abort();  // ended before the source did
    std::uint32_t produced = 1;
    if (ReadFilteredStream(&stream, area.data(), room, &produced) != 0 || produced != 0)
        std::abort();
    if (CloseFilteredStream(&stream) != 0 || CloseFilteredStream(&stream) != 87) std::abort();
    lexivo::html::pipelineShape() = oneThread;
    return text;
}

lexivo::ResultCode LEXIVO_CALL createUtf8(lexivo::FilteredStream* stream) {
    return CreateFilteredStreamAs(stream, lexivo::TextFormUtf8);
}

// The conversion again with ReadSource failing at a call that `seed` picks
// among those a clean run makes; in the UTF-8 reading with `utf8`.
void convertFailing(std::string_view page, std::uint32_t room,
                    const std::vector<std::uint32_t>& blocks,
                    const lexivo::kit::PipelineShape& shape, std::uint32_t seed,
                    const std::string& whole, bool utf8 = false) {
    constexpr lexivo::ResultCode code = 5;  // ERROR_ACCESS_DENIED
    lexivo::testkit::FilterEntryPoints filter = lexivo::testkit::linkedFilter();
    if (utf8) filter.create = &createUtf8;
    lexivo::html::pipelineShape() = shape;
    std::uint32_t reads = 0;
    {
        MemoryHost clean(page);
        clean.readSizes = blocks;
        lexivo::testkit::convert(filter, clean, {room});
        reads = clean.readCalls;
    }
    MemoryHost host(page);
    host.readSizes = blocks;
    host.failReadAt = 1 + seed % reads;
    host.failReadCode = code;
    const lexivo::testkit::Conversion c = lexivo::testkit::convert(filter, host, {room});
    lexivo::html::pipelineShape() = oneThread;
    if (c.createResult != 0 || c.readResult != code || c.contractBroken ||
        c.text.size() > whole.size() || whole.compare(0, c.text.size(), c.text) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint32_t room = 1 + data[0] % 97;
    std::vector<std::uint32_t> blocks;
    for (int i = 1; i < 4; ++i) blocks.push_back(1 + (data[i] % 16 == 0 ? 65535u : data[i] % 37u));
    const std::string_view page(reinterpret_cast<const char*>(data + 6), size - 6);
    // Segments of a few bytes, but no more than about 64 of them: each costs
    // its worker a hand-over.
    const std::uint32_t segment = 1 + data[5] % 64 + static_cast<std::uint32_t>(page.size() / 64);
    const std::uint32_t lookbacks[] = {0, std::min(3u, segment), segment / 2, segment};
    const lexivo::kit::PipelineShape shape{1 + data[4] % 3u, segment, lookbacks[data[4] / 3 % 4],
                                           0};

    const std::string whole = convert(page, lexivo::StreamBlockSize, {});
    if (convert(page, room, blocks) != whole) std::abort();
    if (convert(page, room, blocks, shape) != whole) std::abort();
    if (lexivo::html::referenceText(page) != whole) std::abort();
    const std::uint32_t seed = data[1] * 31u + data[2];
    convertFailing(page, room, blocks, oneThread, seed, whole);
    convertFailing(page, room, blocks, shape, seed, whole);
    // Where the wide scan takes the whole page above, the sixteen-byte one
    // must give the same.
    if (lexivo::html::wideScanSupported()) {
        lexivo::html::setWideScan(false);
        const std::string narrow = convert(page, lexivo::StreamBlockSize, {});
        lexivo::html::setWideScan(true);
        if (narrow != whole) std::abort();
    }

    const std::string unicode = convert(page, lexivo::StreamBlockSize, {}, oneThread, lexivo::TextFormUtf8);
    if (!lexivo::testkit::wellFormedUtf8(unicode)) std::abort();
    if (convert(page, room, blocks, oneThread, lexivo::TextFormUtf8) != unicode) std::abort();
    if (convert(page, room, blocks, shape, lexivo::TextFormUtf8) != unicode) std::abort();
    convertFailing(page, room, blocks, oneThread, seed, unicode, true);
    if (std::all_of(page.begin(), page.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80 && c != '&' && c != '<';
        }) &&
        unicode != whole) {
        std::abort();
    }
    return 0;
}
