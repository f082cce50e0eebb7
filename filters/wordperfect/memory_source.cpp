/*
 * Serves a byte vector as the host side of a FilteredStream and drives the filter's exports over
 * it. The record's callbacks find their object through HostSource and share its Position, which
 * Seek sets and Read advances. Seeks and reads are logged, and either can be made to fail. A
 * second run of bytes can be placed at a distant offset without storing the gap. ConvertAll opens
 * a stream, reads until an error or an empty result, and closes it.
 */
#include "filters/wordperfect/memory_source.h"

#include <algorithm>
#include <cstring>

namespace lexivo::wordperfect::testing {

namespace {
constexpr ResultCode NegativeSeek = 131;  // ERROR_NEGATIVE_SEEK

MemorySource* SourceOf(FilteredStream* Stream) {
    return static_cast<MemorySource*>(Stream->HostSource);
}
}  // namespace

MemorySource::MemorySource(std::vector<std::uint8_t> Data) : Data_(std::move(Data)) {
    // The record keeps this object's address, so the object must stay in place while a stream uses
    // it.
    Record.HostSource = this;
    Record.GetSourceSize = &GetSize;
    Record.SeekSource = &Seek;
    Record.ReadSource = &Read;
}

void MemorySource::PlaceFar(std::int64_t Offset, std::vector<std::uint8_t> Bytes) {
    FarOffset_ = Offset;
    Far_ = std::move(Bytes);
}

// The end of whichever run reaches further: 4 near bytes and 2 far ones at offset 10 give 12.
std::int64_t MemorySource::Size() const {
    const auto near = static_cast<std::int64_t>(Data_.size());
    if (Far_.empty()) {
        return near;
    }
    return std::max(near, FarOffset_ + static_cast<std::int64_t>(Far_.size()));
}

ResultCode LEXIVO_CALL MemorySource::GetSize(FilteredStream* Stream, std::uint32_t* SizeLow,
                                             std::uint32_t* SizeHigh) {
    *SizeLow = static_cast<std::uint32_t>(SourceOf(Stream)->Size());
    *SizeHigh = 0;
    return 0;
}

ResultCode LEXIVO_CALL MemorySource::Seek(FilteredStream* Stream, std::int32_t* PosLow,
                                          std::uint32_t* PosHigh, std::uint32_t Origin) {
    MemorySource* self = SourceOf(Stream);
    *PosHigh = 0;
    // Logged ahead of the failure check, so refused seeks are recorded too.
    self->Seeks.push_back({*PosLow, Origin});
    if (self->FailSeekCode != 0) {
        return self->FailSeekCode;
    }
    std::int64_t base = 0;
    switch (Origin) {
    case SeekFromStart:
        base = 0;
        break;
    case SeekFromCurrent:
        base = self->Position;
        break;
    case SeekFromEnd:
        base = self->Size();
        break;
    default:
        return 0;
    }
    const std::int64_t target = base + *PosLow;
    // Relative seeks report the resulting position back through PosLow, even when it is negative
    // and the seek then fails with Position unchanged.
    if (Origin != SeekFromStart) {
        *PosLow = static_cast<std::int32_t>(target);
    }
    if (target < 0) {
        return NegativeSeek;
    }
    // A target past the end is accepted; Read then clamps its count to 0.
    self->Position = target;
    return 0;
}

ResultCode LEXIVO_CALL MemorySource::Read(FilteredStream* Stream, void* Buffer, std::uint32_t Count,
                                          std::uint32_t* BytesRead) {
    MemorySource* self = SourceOf(Stream);
    *BytesRead = 0;
    // Calls count from 0, and a failing call uses up a number as well, so ReadSizes moves on by
    // one entry.
    const int call = self->ReadCalls++;
    if (call == self->FailReadAt) {
        return self->FailReadCode;
    }
    std::int64_t want = Count;
    if (!self->ReadSizes.empty()) {
        want = std::min<std::int64_t>(want, self->ReadSizes[call % self->ReadSizes.size()]);
    }
    want = std::max<std::int64_t>(0, std::min(want, self->Size() - self->Position));
    auto* out = static_cast<std::uint8_t*>(Buffer);
    const auto nearSize = static_cast<std::int64_t>(self->Data_.size());
    std::int64_t done = 0;
    if (self->Position < nearSize) {
        done = std::min(want, nearSize - self->Position);
        std::memcpy(out, self->Data_.data() + self->Position, static_cast<std::size_t>(done));
    }
    // Past the near bytes, the gap reads as zeros. With 4 near bytes and 2 far ones at offset 10,
    // reading 10 from position 2 gives 2 near bytes, 6 zeros and the 2 far bytes.
    for (std::int64_t i = done; i < want; ++i) {
        const std::int64_t at = self->Position + i - self->FarOffset_;
        const bool far = at >= 0 && at < static_cast<std::int64_t>(self->Far_.size());
        out[i] = far ? self->Far_[static_cast<std::size_t>(at)] : 0;
    }
    self->Position += want;
    self->BytesRead += want;
    *BytesRead = static_cast<std::uint32_t>(want);
    return 0;
}

Conversion ConvertAll(MemorySource& Source, const std::vector<std::uint32_t>& Rooms) {
    Conversion result;
    FilteredStream* stream = Source.Stream();
    result.Create = CreateFilteredStream(stream);
    if (result.Create != 0) {
        CloseFilteredStream(stream);
        return result;
    }
    std::vector<char> area(StreamBlockSize);
    for (;;) {
        std::uint32_t room = StreamBlockSize;
        if (!Rooms.empty()) {
            room = Rooms[result.ReadCalls % Rooms.size()];
        }
        if (area.size() < room) {
            area.resize(room);
        }
        // Preset to a nonzero value, so a filter that leaves it unwritten isn't mistaken for one
        // at its end.
        std::uint32_t produced = 0xDEAD;
        const ResultCode code = ReadFilteredStream(stream, area.data(), room, &produced);
        ++result.ReadCalls;
        // Appended before the code is checked, which keeps text delivered together with an error.
        result.Text.append(area.data(), produced);
        if (code != 0) {
            result.Read = code;
            break;
        }
        if (produced == 0) {
            break;
        }
    }
    CloseFilteredStream(stream);
    return result;
}

}  // namespace lexivo::wordperfect::testing
