// A filter host over a memory buffer, for the tests, the benchmark and the
// fuzzer: it implements the three host callbacks on a byte string, hands the
// input out in blocks of chosen sizes, and pumps a filter's exports the way
// the conversion host does.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filters/api/filter_api.h"

namespace bracesieve::testing {

struct FilterEntryPoints {
    lexivo::CreateFilteredStreamProc create;
    lexivo::ReadFilteredStreamProc read;
    lexivo::CloseFilteredStreamProc close;
};

// Host side of one conversion. The record comes first so that the callbacks
// find the host from the record's address.
struct MemoryHost {
    lexivo::FilteredStream record;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;

    // Sizes of the blocks ReadSource hands out in turn, the last one
    // repeated; empty means as much as asked for.
    std::vector<std::uint32_t> blocks;
    std::size_t nextBlock = 0;

    // ReadSource call (counted from 1) that fails with failCode; 0 never.
    std::uint32_t failOnRead = 0;
    lexivo::ResultCode failCode = 0;

    std::uint32_t readCalls = 0;
    std::uint32_t otherCalls = 0;       // GetSourceSize and SeekSource
    std::uint32_t badReadRequests = 0;  // wrong record or wrong count

    MemoryHost(const void* bytes, std::size_t length) {
        std::memset(&record, 0, sizeof(record));
        data = static_cast<const std::uint8_t*>(bytes);
        size = length;
        record.HostSource = this;
        record.GetSourceSize = &sourceSize;
        record.SeekSource = &seekSource;
        record.ReadSource = &readSource;
    }

    static MemoryHost* of(lexivo::FilteredStream* stream) {
        return static_cast<MemoryHost*>(stream->HostSource);
    }

    static lexivo::ResultCode LEXIVO_CALL sourceSize(lexivo::FilteredStream* stream,
                                                     std::uint32_t* low, std::uint32_t* high) {
        MemoryHost* host = of(stream);
        host->otherCalls += 1;
        *low = static_cast<std::uint32_t>(host->size);
        *high = 0;
        return 0;
    }

    static lexivo::ResultCode LEXIVO_CALL seekSource(lexivo::FilteredStream* stream,
                                                     std::int32_t* low, std::uint32_t* high,
                                                     std::uint32_t origin) {
        MemoryHost* host = of(stream);
        host->otherCalls += 1;
        *high = 0;
        std::int64_t base = 0;
        if (origin == lexivo::SeekFromCurrent) {
            base = static_cast<std::int64_t>(host->position);
        } else if (origin == lexivo::SeekFromEnd) {
            base = static_cast<std::int64_t>(host->size);
        } else if (origin != lexivo::SeekFromStart) {
            return 0;
        }
        const std::int64_t target = base + *low;
        if (origin != lexivo::SeekFromStart) {
            *low = static_cast<std::int32_t>(target);
        }
        if (target < 0) {
            return 131;
        }
        host->position = static_cast<std::size_t>(target);
        return 0;
    }

    static lexivo::ResultCode LEXIVO_CALL readSource(lexivo::FilteredStream* stream, void* buffer,
                                                     std::uint32_t count,
                                                     std::uint32_t* bytesRead) {
        MemoryHost* host = of(stream);
        *bytesRead = 0;
        host->readCalls += 1;
        if (stream != &host->record || count != lexivo::StreamBlockSize) {
            host->badReadRequests += 1;
        }
        if (host->failOnRead != 0 && host->readCalls == host->failOnRead) {
            return host->failCode;
        }
        std::size_t n = count;
        if (!host->blocks.empty()) {
            const std::size_t k =
                host->nextBlock < host->blocks.size() ? host->nextBlock++ : host->blocks.size() - 1;
            if (host->blocks[k] < n) {
                n = host->blocks[k];
            }
        }
        const std::size_t left = host->position < host->size ? host->size - host->position : 0;
        if (n > left) {
            n = left;
        }
        if (n != 0) {
            std::memcpy(buffer, host->data + host->position, n);
        }
        host->position += n;
        *bytesRead = static_cast<std::uint32_t>(n);
        return 0;
    }
};

struct Conversion {
    lexivo::ResultCode createResult = 0;
    lexivo::ResultCode readResult = 0;
    lexivo::ResultCode closeResult = 0;
    std::string text;
    std::uint32_t calls = 0;
    // A call reported more bytes than it was asked for.
    bool contractBroken = false;
};

// Runs one conversion: create, read with `room` bytes per call until a call
// produces nothing or fails, close. The output area is exactly `room` bytes,
// so a filter that writes past it is caught by the sanitizers.
inline Conversion convert(const FilterEntryPoints& filter, MemoryHost& host, std::uint32_t room,
                          std::uint32_t maxCalls = 0xFFFFFFFFu) {
    Conversion result;
    result.createResult = filter.create(&host.record);
    if (result.createResult != 0) {
        return result;
    }
    std::vector<std::uint8_t> area(room == 0 ? 1 : room);
    for (;;) {
        std::uint32_t produced = 0xDEADBEEFu;
        result.readResult = filter.read(&host.record, area.data(), room, &produced);
        result.calls += 1;
        if (result.readResult != 0) {
            break;
        }
        if (produced > room) {
            result.contractBroken = true;
            break;
        }
        if (produced == 0) {
            break;
        }
        result.text.append(reinterpret_cast<const char*>(area.data()), produced);
        if (result.calls >= maxCalls) {
            break;
        }
    }
    result.closeResult = filter.close(&host.record);
    return result;
}

// True when a finished conversion left part of the input unread, that is
// when the filter reported the end of its text too early.
inline bool endedEarly(const MemoryHost& host) { return host.position < host.size; }

}  // namespace bracesieve::testing
