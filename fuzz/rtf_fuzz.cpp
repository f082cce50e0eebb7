// The RTF filter's exports on arbitrary documents. The first bytes choose the
// output room per call and the sizes of the blocks the host hands out; the
// text must equal that of a one-call conversion with whole blocks, that of
// the state tables read byte by byte and that of every narrower window code
// the processor has, and that of the segment pipeline in a shape the same
// bytes choose, and every call must keep the interface's contract. A read
// that fails at a call the same bytes choose must come back as that call's
// code, after a text that begins the whole one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filters/testkit/memory_host.h"
#include "filter_fuzz_pieces.h"
#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_pipeline.h"
#include "filters/rtf/rtf_reference.h"

namespace {

constexpr std::size_t headerSize = 9;

// Input blocks of the sizes given in turn, the last one repeated.
lexivo::testkit::Conversion runOnce(const std::uint8_t* doc, std::size_t size, std::uint32_t room,
                                    std::vector<std::uint32_t> blocks,
                                    std::uint32_t* readCalls = nullptr) {
    lexivo::testkit::MemoryHost host(doc, size);
    host.readSizes = std::move(blocks);
    host.repeatLastReadSize = true;
    lexivo::testkit::Conversion c = lexivo::testkit::convert(host, {room});
    if (readCalls) *readCalls = host.readCalls;
    if (c.createResult != 0 || c.readResult != 0 || c.closeResult != 0 || c.contractBroken ||
        host.endedEarly() || host.sizeCalls != 0 || !host.seeks.empty() ||
        host.badReadRequests != 0 || host.record.FilterState != nullptr) {
        std::abort();
    }
    return c;
}

// The same conversion with ReadSource failing at call failAt (from 1).
void runFailing(const std::uint8_t* doc, std::size_t size, std::uint32_t room,
                std::vector<std::uint32_t> blocks, std::uint32_t failAt, const std::string& whole) {
    constexpr lexivo::ResultCode code = 5;  // ERROR_ACCESS_DENIED
    lexivo::testkit::MemoryHost host(doc, size);
    host.readSizes = std::move(blocks);
    host.repeatLastReadSize = true;
    host.failReadAt = failAt;
    host.failReadCode = code;
    const lexivo::testkit::Conversion c = lexivo::testkit::convert(host, {room});
    if (c.createResult != 0 || c.readResult != code || c.contractBroken ||
        host.readCalls != failAt || c.text.size() > whole.size() ||
        whole.compare(0, c.text.size(), c.text) != 0) {
        std::abort();
    }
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

    const auto whole = runOnce(doc, docSize, lexivo::StreamBlockSize, {});
    std::uint32_t readCalls = 0;
    const auto pieces = runOnce(doc, docSize, room, blocks, &readCalls);
    if (pieces.text != whole.text) {
        std::abort();
    }
    runFailing(doc, docSize, room, blocks, 1u + (data[1] * 31u + data[2]) % readCalls, whole.text);
    {
        const lexivo::kit::PipelineShape saved = lexivo::rtf::pipelineShape();
        lexivo::rtf::pipelineShape() = lexivo::fuzz::pipelineShapeOf(data);
        const auto pipelined = runOnce(doc, docSize, room, blocks);
        lexivo::rtf::pipelineShape() = saved;
        // The same text, in as many calls as on one thread.
        if (pipelined.text != whole.text || pipelined.calls != pieces.calls) std::abort();
    }
    // The fast scanner against the state tables read byte by byte.
    if (whole.text !=
        lexivo::rtf::referenceText(std::string_view(reinterpret_cast<const char*>(doc), docSize))) {
        std::abort();
    }
    // Where the packed AVX-512 windows or the AVX2 ones took the document
    // above, the narrower ones must give the same, in whole blocks and in
    // the pieces chosen above.
    if (lexivo::rtf::packedScanSupported()) {
        lexivo::rtf::setPackedScan(false);
        const auto wide = runOnce(doc, docSize, lexivo::StreamBlockSize, {});
        const auto widePieces = runOnce(doc, docSize, room, blocks);
        lexivo::rtf::setPackedScan(true);
        if (wide.text != whole.text || widePieces.text != whole.text) std::abort();
    }
    if (lexivo::rtf::wideScanSupported()) {
        const bool packedWasOn = lexivo::rtf::setPackedScan(false);
        lexivo::rtf::setWideScan(false);
        const auto narrow = runOnce(doc, docSize, lexivo::StreamBlockSize, {});
        lexivo::rtf::setWideScan(true);
        lexivo::rtf::setPackedScan(packedWasOn);
        if (narrow.text != whole.text) std::abort();
    }
    return 0;
}
