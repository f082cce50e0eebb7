// A host side of the filter interface over bytes in memory, for the tests,
// the benchmark and the fuzzer: the three callbacks of FilteredStream with
// chosen read sizes, injected failures and a record of what was asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filters/api/filter_api.h"

namespace lexivo::wordperfect::testing {

struct SeekCall {
    std::int32_t Distance;
    std::uint32_t Origin;
};

class MemorySource {
  public:
    // The source holds Data from offset 0 on.
    explicit MemorySource(std::vector<std::uint8_t> Data);
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;

    // The record, zero-filled with HostSource and the callbacks set.
    FilteredStream* Stream() { return &Record; }

    // Each read gives at most ReadSizes[i] bytes, cycling through the list
    // (empty: as many as asked for).
    std::vector<std::uint32_t> ReadSizes;
    // Read number FailReadAt (0 = the first) fails with FailReadCode.
    int FailReadAt = -1;
    ResultCode FailReadCode = 0;
    // Every seek fails with this code when nonzero.
    ResultCode FailSeekCode = 0;

    std::int64_t Position = 0;
    // Places Bytes at a far file offset, with zero bytes between the end of
    // Data and Offset that take no memory; the source then ends after them.
    void PlaceFar(std::int64_t Offset, std::vector<std::uint8_t> Bytes);

    std::int64_t Size() const;
    int ReadCalls = 0;
    std::int64_t BytesRead = 0;
    std::vector<SeekCall> Seeks;

  private:
    static ResultCode LEXIVO_CALL GetSize(FilteredStream* Stream, std::uint32_t* SizeLow,
                                          std::uint32_t* SizeHigh);
    static ResultCode LEXIVO_CALL Seek(FilteredStream* Stream, std::int32_t* PosLow,
                                       std::uint32_t* PosHigh, std::uint32_t Origin);
    static ResultCode LEXIVO_CALL Read(FilteredStream* Stream, void* Buffer, std::uint32_t Count,
                                       std::uint32_t* BytesRead);

    FilteredStream Record{};
    std::vector<std::uint8_t> Data_;
    std::int64_t FarOffset_ = 0;
    std::vector<std::uint8_t> Far_;
};

// The outcome of a whole conversion through the four exports.
struct Conversion {
    ResultCode Create = 0;
    ResultCode Read = 0;  // the first nonzero result of ReadFilteredStream, or 0
    std::string Text;
    int ReadCalls = 0;
};

// Opens a conversion on Source, reads until a call produces nothing or fails
// (room per call cycling through Rooms; empty: 65,536), then closes it.
Conversion ConvertAll(MemorySource& Source, const std::vector<std::uint32_t>& Rooms = {});

}  // namespace lexivo::wordperfect::testing
