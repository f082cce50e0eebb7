// The host side of the filter interface over a memory buffer, for the tests,
// the benchmark and the fuzzer: a source whose reads may deliver fewer bytes
// than asked (a repeating pattern of block sizes) or fail on a chosen read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "filters/api/filter_api.h"

namespace lexivo::html::testing {

struct MemorySource {
    std::string_view data;
    std::size_t position = 0;
    std::vector<std::uint32_t> blockSizes;  // bytes per read, repeating; empty: as asked
    std::size_t nextBlock = 0;
    int readCalls = 0;
    int failOnRead = -1;  // 1-based read call that fails, -1 for none
    ResultCode failCode = 0;
};

inline MemorySource& sourceOf(FilteredStream* stream) {
    return *static_cast<MemorySource*>(stream->HostSource);
}

inline ResultCode LEXIVO_CALL memoryGetSourceSize(FilteredStream* stream, std::uint32_t* sizeLow,
                                                  std::uint32_t* sizeHigh) {
    *sizeLow = static_cast<std::uint32_t>(sourceOf(stream).data.size());
    *sizeHigh = 0;
    return 0;
}

inline ResultCode LEXIVO_CALL memorySeekSource(FilteredStream* stream, std::int32_t* posLow,
                                               std::uint32_t* posHigh, std::uint32_t origin) {
    MemorySource& source = sourceOf(stream);
    *posHigh = 0;
    std::int64_t base;
    switch (origin) {
    case SeekFromStart:
        base = 0;
        break;
    case SeekFromCurrent:
        base = static_cast<std::int64_t>(source.position);
        break;
    case SeekFromEnd:
        base = static_cast<std::int64_t>(source.data.size());
        break;
    default:
        return 0;
    }
    const std::int64_t target = base + *posLow;
    if (origin != SeekFromStart) *posLow = static_cast<std::int32_t>(target);
    if (target < 0) return 131;
    source.position = static_cast<std::size_t>(target);
    return 0;
}

inline ResultCode LEXIVO_CALL memoryReadSource(FilteredStream* stream, void* buffer,
                                               std::uint32_t count, std::uint32_t* bytesRead) {
    MemorySource& source = sourceOf(stream);
    *bytesRead = 0;
    if (++source.readCalls == source.failOnRead) return source.failCode;
    std::size_t n = count;
    if (!source.blockSizes.empty()) {
        const std::uint32_t block =
            source.blockSizes[source.nextBlock++ % source.blockSizes.size()];
        if (block < n) n = block;
    }
    const std::size_t left =
        source.position < source.data.size() ? source.data.size() - source.position : 0;
    if (left < n) n = left;
    std::memcpy(buffer, source.data.data() + source.position, n);
    source.position += n;
    *bytesRead = static_cast<std::uint32_t>(n);
    return 0;
}

// A zero-filled record whose callbacks read the given source.
inline FilteredStream makeStream(MemorySource& source) {
    FilteredStream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.HostSource = &source;
    stream.GetSourceSize = memoryGetSourceSize;
    stream.SeekSource = memorySeekSource;
    stream.ReadSource = memoryReadSource;
    return stream;
}

struct Conversion {
    std::string text;
    ResultCode result = 0;  // first nonzero result, or 0
    bool overran = false;   // a call reported more than the room it had
    int readCalls = 0;
};

// Runs one conversion the way the host does: create, read with `room` bytes
// per call until a call produces nothing, close.
inline Conversion convertHtml(std::string_view html, std::uint32_t room = StreamBlockSize,
                              std::vector<std::uint32_t> blockSizes = {}) {
    MemorySource source;
    source.data = html;
    source.blockSizes = std::move(blockSizes);
    FilteredStream stream = makeStream(source);
    Conversion result;
    result.result = CreateFilteredStream(&stream);
    if (result.result != 0) return result;
    std::vector<std::uint8_t> area(room ? room : 1);
    for (;;) {
        std::uint32_t produced = 0xFFFFFFFFu;
        result.result = ReadFilteredStream(&stream, area.data(), room, &produced);
        ++result.readCalls;
        if (result.result != 0 || produced == 0) break;
        if (produced > room) {
            result.overran = true;
            break;
        }
        result.text.append(reinterpret_cast<const char*>(area.data()), produced);
    }
    CloseFilteredStream(&stream);
    return result;
}

}  // namespace lexivo::html::testing
