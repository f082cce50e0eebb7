/*
 * Serves a filter's size, seek and read callbacks from bytes in memory, and drives whole
 * conversions against them. Each callback gets back to its host through the record's HostSource,
 * then works on the one shared position, the call counters and the injected failures. Reads draw
 * on two stretches of bytes, near and far, with zeros made up for the gap between them. The
 * conversion loop creates, reads until a call fails or produces nothing, then closes, gathering
 * text and result codes.
 */
#include "filters/testkit/memory_host.h"

#include <algorithm>
#include <cstring>

namespace lexivo::testkit {

namespace {
constexpr ResultCode NegativeSeek = 131;  // ERROR_NEGATIVE_SEEK

MemoryHost* hostOf(FilteredStream* stream) { return static_cast<MemoryHost*>(stream->HostSource); }
}  // namespace

MemoryHost::MemoryHost(const void* bytes, std::size_t size)
    : data_(static_cast<const std::uint8_t*>(bytes)), dataSize_(size) {
    attach();
}

MemoryHost::MemoryHost(std::string_view bytes) : MemoryHost(bytes.data(), bytes.size()) {}

// The bytes are moved into the host before their address is taken, so the pointer refers to
// storage that lives as long as the host does.
MemoryHost::MemoryHost(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {
    data_ = owned_.data();
    dataSize_ = owned_.size();
    attach();
}

// Clearing the whole record also leaves FilterState null, which is how a filter sees that no
// conversion is open yet.
void MemoryHost::attach() {
    std::memset(&record, 0, sizeof record);
    record.HostSource = this;
    record.GetSourceSize = &getSourceSize;
    record.SeekSource = &seekSource;
    record.ReadSource = &readSource;
}

void MemoryHost::placeFar(std::int64_t offset, std::vector<std::uint8_t> bytes) {
    farOffset_ = offset;
    far_ = std::move(bytes);
}

std::int64_t MemoryHost::size() const {
    const auto near = static_cast<std::int64_t>(dataSize_);
    if (far_.empty()) {
        return near;
    }
    // The larger end wins, so far bytes placed inside the near ones never shorten the source.
    return std::max(near, farOffset_ + static_cast<std::int64_t>(far_.size()));
}

std::uint32_t MemoryHost::readLimit(std::uint32_t call) const {
    if (readSizes.empty()) {
        return 0xFFFFFFFFu;
    }
    const std::size_t n = readSizes.size();
    if (call < n) {
        return readSizes[call];
    }
    // With sizes 64, 7, 300, call 4 gets 7 (4 % 3 = 1) when the list goes round, or 300 when the
    // last size repeats.
    return repeatLastReadSize ? readSizes[n - 1] : readSizes[call % n];
}

ResultCode LEXIVO_CALL MemoryHost::getSourceSize(FilteredStream* stream, std::uint32_t* sizeLow,
                                                 std::uint32_t* sizeHigh) {
    MemoryHost* host = hostOf(stream);
    host->sizeCalls += 1;
    *sizeLow = static_cast<std::uint32_t>(host->size());
    *sizeHigh = 0;
    return 0;
}

ResultCode LEXIVO_CALL MemoryHost::seekSource(FilteredStream* stream, std::int32_t* posLow,
                                              std::uint32_t* posHigh, std::uint32_t origin) {
    MemoryHost* host = hostOf(stream);
    *posHigh = 0;
    // Recorded before the failure check, so the list's length is this call's number counted from
    // 1, and a failing seek is listed too.
    host->seeks.push_back({*posLow, origin});
    if (host->failSeekAt != 0 && host->seeks.size() == host->failSeekAt) {
        return host->failSeekCode;
    }
    std::int64_t base = 0;
    switch (origin) {
    case SeekFromStart:
        base = 0;
        break;
    case SeekFromCurrent:
        base = host->position;
        break;
    case SeekFromEnd:
        base = host->size();
        break;
    default:
        return 0;  // no such origin: nothing moves
    }
    const std::int64_t target = base + *posLow;
    if (origin != SeekFromStart) {
        *posLow = static_cast<std::int32_t>(target);
    }
    // Only a target before the start is refused; one past the end is accepted, and the next read
    // there delivers nothing.
    if (target < 0) {
        return NegativeSeek;
    }
    host->position = target;
    return 0;
}

ResultCode LEXIVO_CALL MemoryHost::readSource(FilteredStream* stream, void* buffer,
                                              std::uint32_t count, std::uint32_t* read) {
    MemoryHost* host = hostOf(stream);
    *read = 0;
    const std::uint32_t call = host->readCalls++;
    if (stream != &host->record || count != StreamBlockSize) {
        host->badReadRequests += 1;
    }
    // The counter starts at 0 but failReadAt at 1, hence the + 1.
    if (host->failReadAt != 0 && call + 1 == host->failReadAt) {
        return host->failReadCode;
    }
    std::int64_t want = std::min<std::int64_t>(count, host->readLimit(call));
    // A position past the end makes the remainder negative: size 10 at position 12 gives -2,
    // raised to 0.
    want = std::max<std::int64_t>(0, std::min(want, host->size() - host->position));
    auto* out = static_cast<std::uint8_t*>(buffer);
    const auto nearSize = static_cast<std::int64_t>(host->dataSize_);
    std::int64_t done = 0;
    if (host->position < nearSize) {
        done = std::min(want, nearSize - host->position);
        std::memcpy(out, host->data_ + host->position, static_cast<std::size_t>(done));
    }
    // With 3 near bytes and 2 far bytes at offset 10, a read of 12 from the start copies 3, fills
    // offsets 3 to 9 with zeros and takes the last 2 from the far bytes.
    for (std::int64_t i = done; i < want; ++i) {
        const std::int64_t at = host->position + i - host->farOffset_;
        const bool far = at >= 0 && at < static_cast<std::int64_t>(host->far_.size());
        out[i] = far ? host->far_[static_cast<std::size_t>(at)] : 0;
    }
    host->position += want;
    host->bytesRead += want;
    *read = static_cast<std::uint32_t>(want);
    // Overstating only a read that filled its whole request: the bytes a
    // filter takes when it keeps to its request are then all delivered.
    if (host->overstateReadAt != 0 && call + 1 == host->overstateReadAt && want == count) {
        *read += host->overstateBy;
    }
    return 0;
}

Conversion convert(const FilterEntryPoints& filter, MemoryHost& host,
                   const std::vector<std::uint32_t>& rooms) {
    Conversion result;
    FilteredStream* const stream = host.stream();
    result.createResult = filter.create(stream);
    if (result.createResult != 0) {
        if (stream->FilterState != nullptr) {
            result.closeResult = filter.close(stream);
        }
        return result;
    }
    std::uint32_t largest = rooms.empty() ? StreamBlockSize : 0;
    for (std::uint32_t room : rooms) {
        largest = std::max(largest, room);
    }
    // Each call's room ends where the area ends.
    std::vector<std::uint8_t> area(largest == 0 ? 1 : largest);
    std::uint8_t* const end = area.data() + area.size();
    for (;;) {
        const std::uint32_t room =
            rooms.empty() ? StreamBlockSize : rooms[result.calls % rooms.size()];
        // With rooms 3 and 7 the area is 7 bytes, and the first call writes from offset 4, so its
        // room still stops at the end of the allocation.
        std::uint8_t* const out = end - room;
        // Starts far above any ordinary room, so a filter that never sets the count is reported as
        // breaking the contract.
        std::uint32_t produced = 0xDEADBEEFu;
        result.readResult = filter.read(stream, out, room, &produced);
        result.calls += 1;
        // Must come before the append, which would otherwise read beyond the area.
        if (produced > room) {
            result.contractBroken = true;
            break;
        }
        result.text.append(reinterpret_cast<const char*>(out), produced);
        if (result.readResult != 0 || produced == 0) {
            break;
        }
    }
    result.closeResult = filter.close(stream);
    return result;
}

}  // namespace lexivo::testkit
