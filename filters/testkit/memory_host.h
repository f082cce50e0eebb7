// The host side of the filter interface over bytes in memory, for the
// filters' tests, benchmarks and fuzzers: the three callbacks of
// FilteredStream with chosen read sizes, failures injected at a chosen call,
// and a record of what the filter asked for; and convert(), which runs one
// conversion through a filter's exports the way the conversion host does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filters/api/filter_api.h"

namespace lexivo::testkit {

struct SeekCall {
    std::int32_t distance;
    std::uint32_t origin;
};

// Host side of one conversion. The record lives inside the host, whose
// address the callbacks find in HostSource, so a host is never copied.
class MemoryHost {
  public:
    // A source over bytes that outlive the host.
    MemoryHost(const void* bytes, std::size_t size);
    explicit MemoryHost(std::string_view bytes);
    // A source over its own copy of the bytes.
    explicit MemoryHost(std::vector<std::uint8_t> bytes);
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    // Zero-filled, with HostSource and the three callbacks set.
    FilteredStream record;
    FilteredStream* stream() { return &record; }

    // Read sizes: read number i (from 0) gives at most readSizes[i] bytes,
    // the list taken round and round; with repeatLastReadSize the last size
    // holds for every read after the list instead. Empty: as many as asked.
    std::vector<std::uint32_t> readSizes;
    bool repeatLastReadSize = false;
    // The ReadSource or SeekSource call, counted from 1, that fails with the
    // code given; 0 for none. A failing call moves nothing.
    std::uint32_t failReadAt = 0;
    ResultCode failReadCode = 0;
    std::uint32_t failSeekAt = 0;
    ResultCode failSeekCode = 0;
    // The ReadSource call, counted from 1, that reports overstateBy bytes
    // more than it delivered, if it delivered all that was asked for (a host
    // at fault); 0 for none.
    std::uint32_t overstateReadAt = 0;
    std::uint32_t overstateBy = 0;

    // Places bytes at a far offset, with zero bytes between the end of the
    // source's own bytes and that offset that take no memory; the source
    // then ends after them.
    void placeFar(std::int64_t offset, std::vector<std::uint8_t> bytes);

    // Size of the source in bytes, far bytes included.
    std::int64_t size() const;

    // The source position; a test may set it, as to run a second conversion.
    std::int64_t position = 0;

    // What the filter asked for.
    std::uint32_t readCalls = 0;
    std::uint32_t sizeCalls = 0;
    std::vector<SeekCall> seeks;  // every SeekSource call, in order
    std::int64_t bytesRead = 0;   // all bytes delivered by ReadSource
    // ReadSource calls on another record than this one, or for anything but
    // one whole block of 65,536 bytes.
    std::uint32_t badReadRequests = 0;

    // True when the source has not been read (or passed over) to its end.
    bool endedEarly() const { return position < size(); }

  private:
    static ResultCode LEXIVO_CALL getSourceSize(FilteredStream* stream, std::uint32_t* sizeLow,
                                                std::uint32_t* sizeHigh);
    static ResultCode LEXIVO_CALL seekSource(FilteredStream* stream, std::int32_t* posLow,
                                             std::uint32_t* posHigh, std::uint32_t origin);
    static ResultCode LEXIVO_CALL readSource(FilteredStream* stream, void* buffer,
                                             std::uint32_t count, std::uint32_t* read);
    void attach();
    std::uint32_t readLimit(std::uint32_t call) const;

    std::vector<std::uint8_t> owned_;
    const std::uint8_t* data_ = nullptr;
    std::size_t dataSize_ = 0;
    std::int64_t farOffset_ = 0;
    std::vector<std::uint8_t> far_;
};

// A filter's four entry points: linked into the program, or found in a
// loaded library.
struct FilterEntryPoints {
    GetFilterExtensionsProc extensions;
    CreateFilteredStreamProc create;
    ReadFilteredStreamProc read;
    CloseFilteredStreamProc close;
};

// The exports of the filter linked into this program.
inline FilterEntryPoints linkedFilter() {
    return {&GetFilterExtensions, &CreateFilteredStream, &ReadFilteredStream, &CloseFilteredStream};
}

// The outcome of one conversion.
struct Conversion {
    ResultCode createResult = 0;
    ResultCode readResult = 0;  // 0, or the failure that ended the reading
    ResultCode closeResult = 0;
    std::string text;             // every byte produced, a failing call's too
    std::uint32_t calls = 0;      // ReadFilteredStream calls made
    bool contractBroken = false;  // a call reported more bytes than its room
};

// Runs one conversion on the host's record: create; read with rooms[i]
// bytes on call i (the list taken round and round; empty: 65,536) until a
// call produces nothing or fails; close. Each call's output area is exactly
// its room, so a filter that writes past it is caught by the sanitizers.
// When creation fails the host calls nothing more, except that a state the
// filter left attached is closed, so that it is not lost.
Conversion convert(const FilterEntryPoints& filter, MemoryHost& host,
                   const std::vector<std::uint32_t>& rooms = {});

inline Conversion convert(MemoryHost& host, const std::vector<std::uint32_t>& rooms = {}) {
    return convert(linkedFilter(), host, rooms);
}

// A conversion of bytes through the linked filter, `room` bytes per call.
inline Conversion convertBytes(std::string_view bytes, std::uint32_t room = StreamBlockSize,
                               std::vector<std::uint32_t> readSizes = {}) {
    MemoryHost host(bytes);
    host.readSizes = std::move(readSizes);
    return convert(host, {room});
}

}  // namespace lexivo::testkit
