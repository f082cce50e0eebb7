// A text filter's segment pipeline in the shape it has in the product,
// through the filter's four exports and the in-memory host. The input is
// small; the harness expands it past the threshold at which a conversion
// goes on on several threads, by repeating a part of it with edits the
// input chooses, so that the real segment sizes (growing to their full
// size), the lookback, the 65,536-byte reads and the workers' starts run.
//
// Each input is converted on one thread, with whole rooms and reads (the
// text W), and once more in the product's shape, with the output rooms, the
// read sizes, the worker count and the form the input chooses and calls
// with no room, in one of three ways the input picks (each run goes through
// the block pump's megabyte twice or three times, so only one of them):
//   - clean, with a host that overstates a whole read: exactly W, each call
//     filled but the last, the pipeline started where the form is pipelined
//     and not elsewhere;
//   - with a read failing at a call the input picks: the text, the code and
//     the calls of a one-thread conversion with the same failure;
//   - with the n-th request for memory or a thread start refused
//     (platform/refusal_hook.h), once or from then on: W with success, or,
//     only where memory was refused, no conversion opened, or out-of-memory
//     from a pipeline that ran, after a start of W.
// The exports must keep their rules on a null record, a zeroed record, a
// form they do not offer and a conversion block that cannot be had, and a
// shape the pipeline cannot take must leave the text to the block pump.
//
// Input: [0] workers, form, and how often a call with no room comes; [1..3]
// output rooms; [4..6] read sizes; [7] how far past the threshold; [8..10]
// edits; [11] the way and with [12] the failing read; [13..14] the refusal;
// [15] the overstated read; [16] the filter's own choice (prepare);
// then the document: a head, a part to repeat and a tail, split at the first
// two 0xFF bytes (without them, all of it is repeated).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/kit/segment_pipeline.h"
#include "filters/testkit/memory_host.h"
#include "testing/refusals.h"

namespace lexivo::fuzz::pipeline {

// What a target says about its filter.
struct FilterUnderTest {
    kit::PipelineShape& (*shape)();
    kit::PipelineCounts& (*counts)();
    // The forms it offers, and whether the pipeline serves each.
    struct Form {
        std::uint32_t form;
        bool pipelined;
    };
    std::vector<Form> forms;
    ResultCode closeWithoutConversion;
    // Creates a conversion of the form on the record with the allocation of
    // the conversion's block refused.
    ResultCode (*createWithoutMemory)(FilteredStream* stream, std::uint32_t form);
    // Sets the filter up for a conversion from a byte of the input (null:
    // nothing to choose), and back with 0.
    void (*prepare)(std::uint8_t choice);
};

constexpr std::size_t headerSize = 17;

[[noreturn]] inline void fail() { std::abort(); }
inline void require(bool holds) {
    if (!holds) fail();
}

inline ResultCode create(FilteredStream* stream, std::uint32_t form) {
    return form == TextFormCodePage ? CreateFilteredStream(stream)
                                    : CreateFilteredStreamAs(stream, form);
}

// How the host drives one conversion.
struct Plan {
    std::uint32_t form = TextFormCodePage;
    std::vector<std::uint32_t> rooms{StreamBlockSize};
    std::vector<std::uint32_t> reads;  // empty: whole blocks
    std::uint32_t emptyEvery = 0;      // every so many calls, one with no room first; 0: none
    std::uint32_t failReadAt = 0;
    std::uint32_t overstateReadAt = 0;
    std::uint8_t choice = 0;  // for the filter's prepare
};

struct Outcome {
    ResultCode created = ResultOk;
    std::string text;
    ResultCode code = ResultOk;
    std::uint32_t calls = 0;      // read calls until the end or the failure
    std::uint32_t readCalls = 0;  // on the host
};

// One conversion, the calls checked as it goes: none gives more than its
// room, a call with no room gives nothing and changes nothing, and only the
// end of the text (or a failure) gives less than the room. A creation may
// fail only where memory is refused, with out-of-memory.
inline Outcome convert(std::string_view doc, const Plan& plan) {
    testkit::MemoryHost host(doc);
    host.readSizes = plan.reads;
    host.failReadAt = plan.failReadAt;
    host.failReadCode = 5;  // ERROR_ACCESS_DENIED
    host.overstateReadAt = plan.overstateReadAt;
    host.overstateBy = 1 + static_cast<std::uint32_t>(doc.size() % 70000);
    FilteredStream* const stream = host.stream();
    Outcome o;
    o.created = create(stream, plan.form);
    require((o.created == ResultOk) == (stream->FilterState != nullptr));
    if (o.created != ResultOk) {
        require(o.created == ErrorOutOfMemory && host.readCalls == 0);
        return o;
    }
    std::uint32_t largest = 0;
    for (std::uint32_t room : plan.rooms) largest = std::max(largest, room);
    std::vector<std::uint8_t> area(largest);
    bool ended = false;
    for (;;) {
        if (plan.emptyEvery != 0 && o.calls % plan.emptyEvery == 0) {
            std::uint32_t produced = 7;
            require(ReadFilteredStream(stream, area.data(), 0, &produced) == ResultOk &&
                    produced == 0);
        }
        const std::uint32_t room = plan.rooms[o.calls % plan.rooms.size()];
        // The room at the end of the area, so that a write past it is caught.
        std::uint8_t* const out = area.data() + area.size() - room;
        std::uint32_t produced = 0xDEADBEEFu;
        o.code = ReadFilteredStream(stream, out, room, &produced);
        o.calls += 1;
        require(produced <= room);
        require(!(ended && produced > 0));
        o.text.append(reinterpret_cast<const char*>(out), produced);
        if (o.code != ResultOk) break;
        if (produced == 0) break;
        ended = produced < room;
    }
    if (o.code == ResultOk) {
        // The end stays the end.
        std::uint32_t produced = 1;
        require(ReadFilteredStream(stream, area.data(), largest, &produced) == ResultOk &&
                produced == 0);
        require(!host.endedEarly());
    }
    require(CloseFilteredStream(stream) == ResultOk && stream->FilterState == nullptr);
    require(host.sizeCalls == 0 && host.seeks.empty() && host.badReadRequests == 0);
    o.readCalls = host.readCalls;
    return o;
}

// A conversion in the shape given; without refusals, one that opens.
inline Outcome convertIn(const FilterUnderTest& filter, const kit::PipelineShape& shape,
                  std::string_view doc, const Plan& plan) {
    const kit::PipelineShape saved = filter.shape();
    filter.shape() = shape;
    if (filter.prepare != nullptr) filter.prepare(plan.choice);
    Outcome o = convert(doc, plan);
    if (filter.prepare != nullptr) filter.prepare(0);
    filter.shape() = saved;
    require(o.created == ResultOk || platform::refusalHook.load() != nullptr);
    return o;
}

inline bool startsWith(const std::string& whole, const std::string& part) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// The document: the head, then the part repeated until the tail makes it
// pass `size`, a copy now and then cut short or with a byte of its own moved
// in from elsewhere, then the tail.
inline std::string expand(std::string_view body, const std::uint8_t* edits, std::size_t size) {
    std::string_view head, part = body, tail;
    const std::size_t first = body.find('\xFF');
    if (first != std::string_view::npos) {
        const std::size_t second = body.find('\xFF', first + 1);
        head = body.substr(0, first);
        part = body.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                        : second - first - 1);
        if (second != std::string_view::npos) tail = body.substr(second + 1);
    }
    if (part.empty()) part = " ";
    const std::size_t cutEvery = 1 + edits[0] % 16;
    const std::size_t moveEvery = 1 + edits[1] % 16;
    const bool cuts = edits[0] < 0xC0, moves = edits[1] < 0xC0;
    std::string doc(head);
    doc.reserve(size + part.size() + tail.size());
    std::string copy;
    for (std::size_t k = 0; doc.size() + tail.size() <= size; ++k) {
        copy.assign(part);
        if (moves && k % moveEvery == moveEvery - 1) {
            const std::size_t to = (k * 37 + edits[2]) % copy.size();
            copy[to] = part[(to + 1 + edits[1]) % part.size()];
        }
        if (cuts && k % cutEvery == cutEvery - 1) copy.resize((k * 131 + edits[2]) % (part.size() + 1));
        doc += copy;
    }
    doc += tail;
    return doc;
}

// The exports' rules where no conversion can be open.
inline void checkWithoutConversion(const FilterUnderTest& filter) {
    std::uint8_t area[16];
    std::uint32_t produced = 5;
    require(CreateFilteredStream(nullptr) == ErrorInvalidParameter);
    require(ReadFilteredStream(nullptr, area, sizeof area, &produced) == ErrorInvalidParameter &&
            produced == 0);
    require(CloseFilteredStream(nullptr) == filter.closeWithoutConversion);
    testkit::MemoryHost host("abc");
    FilteredStream* const stream = host.stream();
    produced = 5;
    require(ReadFilteredStream(stream, area, sizeof area, &produced) == ErrorInvalidParameter &&
            produced == 0);
    require(ReadFilteredStream(stream, area, sizeof area, nullptr) == ErrorInvalidParameter);
    require(CloseFilteredStream(stream) == filter.closeWithoutConversion);
    for (const std::uint32_t form : {TextFormCodePage, TextFormUtf8, std::uint32_t{0x7FFF}}) {
        const bool offered =
            std::any_of(filter.forms.begin(), filter.forms.end(),
                        [form](const FilterUnderTest::Form& f) { return f.form == form; });
        require(CreateFilteredStreamAs(nullptr, form) == ErrorInvalidParameter);
        if (!offered) {
            require(CreateFilteredStreamAs(stream, form) == ErrorInvalidParameter &&
                    stream->FilterState == nullptr);
            continue;
        }
        require(filter.createWithoutMemory(stream, form) == ErrorOutOfMemory &&
                stream->FilterState == nullptr);
    }
    require(host.readCalls == 0 && host.sizeCalls == 0 && host.seeks.empty());
}

// Shapes the pipeline cannot take (no segment, a lookback longer than one)
// leave the conversion to the block pump, on the input's own bytes.
inline void checkUnusableShapes(const FilterUnderTest& filter, std::string_view body) {
    const Plan plan;
    const std::string alone = convertIn(filter, {0, 1, 0, 0}, body, plan).text;
    const std::uint64_t started = filter.counts().startedSoFar();
    for (const kit::PipelineShape& shape : {kit::PipelineShape{1, 0, 0, 0}, kit::PipelineShape{2, 8, 9, 0}}) {
        require(convertIn(filter, shape, body, plan).text == alone);
    }
    require(filter.counts().startedSoFar() == started);
}

// Output rooms and read sizes of the calls, each list ending with a whole
// block so that a conversion of megabytes takes a few hundred calls.
constexpr std::uint32_t roomTable[] = {StreamBlockSize, StreamBlockSize, StreamBlockSize - 1,
                                       30000,           4096,            100,
                                       7,               1};
constexpr std::uint32_t readTable[] = {StreamBlockSize, StreamBlockSize, StreamBlockSize - 1,
                                       32768,           4097,            1000,
                                       97,              1};

// The ReadSource calls a filter makes when it reads the whole source:
// every read asks for a whole block, and the one that gives nothing ends it.
inline std::uint32_t readCallsFor(std::size_t size, const std::vector<std::uint32_t>& reads) {
    std::uint32_t calls = 0;
    for (std::size_t left = size;; ) {
        const std::size_t limit = reads.empty() ? StreamBlockSize : reads[calls % reads.size()];
        const std::size_t got = std::min({left, limit, std::size_t{StreamBlockSize}});
        calls += 1;
        if (got == 0) return calls;
        left -= got;
    }
}

inline int run(const FilterUnderTest& filter, const std::uint8_t* data, std::size_t size) {
    if (size < headerSize) return 0;
    const std::uint8_t* h = data;
    const std::string_view body(reinterpret_cast<const char*>(data + headerSize), size - headerSize);

    // The product's shape, but for the workers: as many as on a machine of
    // two to five processors, whatever this one has.
    kit::PipelineShape shape = kit::defaultPipelineShape();
    shape.workers = 1 + h[0] % 4;
    const FilterUnderTest::Form& form = filter.forms[(h[0] >> 6) % filter.forms.size()];

    // Past the threshold by 64 to 768 KiB: the segments reach their full
    // size 480 KiB past it.
    const std::string doc = expand(body, h + 8, shape.threshold + (1 + h[7] % 12) * 65536u);

    checkWithoutConversion(filter);
    checkUnusableShapes(filter, body);

    const kit::PipelineShape oneThread{0, shape.segmentSize, shape.lookback, shape.threshold};
    Plan whole;
    whole.form = form.form;
    whole.choice = h[16];
    const std::string text = convertIn(filter, oneThread, doc, whole).text;

    Plan plan = whole;
    plan.rooms = {roomTable[h[1] % 8], roomTable[h[2] % 8], roomTable[h[3] % 8], StreamBlockSize};
    plan.reads = {readTable[h[4] % 8], readTable[h[5] % 8], readTable[h[6] % 8], StreamBlockSize};
    plan.emptyEvery = 1 + (h[0] >> 2) % 16;

    // One conversion besides the one-thread one, for speed: a megabyte
    // goes through the block pump first every time.
    switch (h[11] % 4) {
    case 0: {
        // Clean, with a host that overstates a read.
        Plan overstated = plan;
        overstated.overstateReadAt = 1 + h[15];
        const std::uint64_t started = filter.counts().startedSoFar();
        const Outcome o = convertIn(filter, shape, doc, overstated);
        require(filter.counts().startedSoFar() - started == (form.pipelined ? 1u : 0u));
        require(o.code == ResultOk && o.text == text);
        break;
    }
    case 1: {
        // A read failing at a call the input picks, against one thread.
        Plan failing = plan;
        failing.failReadAt =
            1 + (h[12] * 64u + h[11] / 4) % readCallsFor(doc.size(), plan.reads);
        const Outcome alone = convertIn(filter, oneThread, doc, failing);
        const Outcome o = convertIn(filter, shape, doc, failing);
        require(o.code == 5 && alone.code == 5);
        require(o.text == alone.text && o.calls == alone.calls && startsWith(text, o.text));
        break;
    }
    default: {
        // The n-th request for memory or a thread start refused, once or
        // from then on. A pipeline's start asks for three areas per slot,
        // itself, the pool's three and a thread per worker (25 to 38 in
        // all); its text areas grow after that now and then.
        const bool memory = h[13] % 3 != 1, threads = h[13] % 3 != 0;
        const std::uint64_t started = filter.counts().startedSoFar();
        test::Refusals refusals(memory, threads, 1 + h[14] % (threads && !memory ? 6 : 48),
                                (h[13] & 0x80) != 0);
        const Outcome o = convertIn(filter, shape, doc, plan);
        const bool pipelineRan = filter.counts().startedSoFar() != started;
        if (o.created != ResultOk) {
            require(memory && refusals.refused() > 0);
        } else if (o.code == ResultOk) {
            require(o.text == text);
        } else {
            // Only a pipeline that runs out of memory ends the text early.
            require(o.code == ErrorOutOfMemory && memory && pipelineRan &&
                    refusals.refused() > 0 && startsWith(text, o.text));
        }
        break;
    }
    }
    return 0;
}

}  // namespace lexivo::fuzz::pipeline
