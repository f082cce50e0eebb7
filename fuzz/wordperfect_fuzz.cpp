// Drives the WordPerfect filter's four exports over arbitrary input. The
// first two bytes choose the size of every ReadSource block after the first
// and the room per ReadFilteredStream call; the rest is the document. The
// conversion is run once in whole blocks and once in those sizes, and when
// both succeed they must give the same text; the whole-block one must give
// the text and the result of the phases stepped one byte at a time. Then a ReadSource and a
// SeekSource call that the same bytes choose fail: the failure's code must
// come back unchanged, after a text that begins the whole one. Last, the
// document's area is moved far out, to about 2 GiB, with the document's
// bytes placed there: the filter must give what the phases give over the
// same sparse source. (Offsets past 2 GiB can be reached no other way: the
// header's offset is a signed 32-bit number, and a window that would start
// past the signed range is refused.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/testkit/memory_host.h"
#include "filters/wordperfect/wordperfect_reference.h"

using lexivo::testkit::Conversion;
using lexivo::testkit::convert;
using lexivo::testkit::MemoryHost;

namespace {

// The whole-block conversion with read call failRead or seek call failSeek
// (from 1; 0 for none) failing.
void convertFailing(const std::vector<std::uint8_t>& document, std::uint32_t failRead,
                    std::uint32_t failSeek, const Conversion& reference) {
    constexpr lexivo::ResultCode code = 5;  // ERROR_ACCESS_DENIED
    MemoryHost host(document.data(), document.size());
    host.failReadAt = failRead;
    host.failReadCode = code;
    host.failSeekAt = failSeek;
    host.failSeekCode = code;
    const Conversion c = convert(host);
    const bool failed = c.createResult == code || (c.createResult == 0 && c.readResult == code);
    if (!failed || c.contractBroken) std::abort();
    if (reference.createResult == 0 && reference.readResult == 0 &&
        (c.text.size() > reference.text.size() ||
         reference.text.compare(0, c.text.size(), c.text) != 0)) {
        std::abort();
    }
}

// The document with its area at a far offset that `choice` picks, so that
// the windows there run up to the end of the signed range and past it.
void convertFar(const std::vector<std::uint8_t>& document, std::uint8_t choice) {
    if (document.size() < 32) return;
    const std::int64_t far = choice & 1 ? 0x7FFFFFFFLL - 300 + choice
                                         : 0x7FFFFFFFLL - 70000 + std::int64_t{choice} * 600;
    std::vector<std::uint8_t> head(document.begin(),
                                   document.begin() + std::min<std::size_t>(document.size(), 65536));
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(far >> (8 * i));
    MemoryHost host(head);
    host.placeFar(far, document);
    const Conversion c = convert(host);
    const std::int64_t size = far + static_cast<std::int64_t>(document.size());
    const lexivo::wordperfect::ReferenceResult stepped =
        lexivo::wordperfect::referenceText(size, [&](std::int64_t at) -> std::uint8_t {
            if (at < static_cast<std::int64_t>(head.size())) return head[at];
            if (at >= far) return document[at - far];
            return 0;
        });
    if (c.createResult != stepped.createResult || c.contractBroken ||
        (c.createResult == 0 && (c.readResult != stepped.readResult || c.text != stepped.text))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint32_t block = 1u + data[0];
    const std::uint32_t room = 1u + data[1] * 3u;
    const std::vector<std::uint8_t> document(data + 2, data + size);

    MemoryHost whole(document.data(), document.size());
    const Conversion reference = convert(whole);
    const lexivo::wordperfect::ReferenceResult stepped = lexivo::wordperfect::referenceText(
        std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
    if (stepped.createResult != reference.createResult ||
        (reference.createResult == 0 &&
         (stepped.readResult != reference.readResult || stepped.text != reference.text))) {
        std::abort();
    }

    MemoryHost pieces(document.data(), document.size());
    // The first block must hold the header; the later ones may be tiny.
    pieces.readSizes = {64, block};
    for (int i = 0; i < 6; ++i) {
        pieces.readSizes.push_back(block);
    }
    const Conversion sliced = convert(pieces, {room, 1, room + 7});

    if (reference.createResult == 0 && reference.readResult == 0 && sliced.createResult == 0 &&
        sliced.readResult == 0 && reference.text != sliced.text) {
        std::abort();
    }
    if (whole.readCalls > 0) {
        convertFailing(document, 1u + data[0] % whole.readCalls, 0, reference);
    }
    if (!whole.seeks.empty()) {
        convertFailing(document, 0, 1u + data[1] % whole.seeks.size(), reference);
    }
    convertFar(document, data[1]);
    // Reading past the end of a finished conversion gives nothing.
    if (reference.createResult == 0) {
        MemoryHost again(document.data(), document.size());
        lexivo::FilteredStream* stream = again.stream();
        if (CreateFilteredStream(stream) == 0) {
            std::vector<char> area(lexivo::StreamBlockSize);
            std::uint32_t produced = 0;
            lexivo::ResultCode result;
            do {
                result =
                    ReadFilteredStream(stream, area.data(), lexivo::StreamBlockSize, &produced);
            } while (result == 0 && produced != 0);
            if (ReadFilteredStream(stream, area.data(), 16, &produced) != result || produced != 0) {
                std::abort();
            }
        }
        if (CloseFilteredStream(stream) != 0) {
            std::abort();
        }
    }
    return 0;
}
