// Drives the WordPerfect Unicode reading (libwpd behind the host callbacks)
// over arbitrary input. The first two bytes choose the size of every
// ReadSource block and the room per ReadFilteredStream call; the rest is the
// document, given whole as it is, and once more behind a WordPerfect 6
// header so that most inputs reach the document decoder. Each is converted
// in whole blocks and in the chosen sizes: both must give the same result
// and text, never more than the room, and the text must be UTF-8. The same
// conversion with the size query, a read or a seek of the host failing (the
// kind and the call chosen by the same bytes) must end in that failure's
// code and leave no state. The host stream that libwpd reads, driven
// straight by reads, seeks and end tests the document's own bytes choose,
// gives what the document's bytes and a plain position give. Inputs are bounded at 1 MiB, beyond
// which libwpd's time grows without finding more.
//
// libwpd reserves the buffer of a prefix packet at the size the document
// declares, up to 4 GiB for a damaged one, and reads into it only what the
// file holds (its own wpd2text does the same): the reservation costs no
// memory, and where the system refuses it the filter reports
// ErrorOutOfMemory. So single allocations up to 4 GiB are let through here;
// the fuzzer's limit on the memory really used stays as it is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/testkit/memory_host.h"
#include "filters/wordperfect-unicode/host_stream.h"

using lexivo::testkit::Conversion;
using lexivo::testkit::MemoryHost;

namespace {

lexivo::ResultCode LEXIVO_CALL CreateUtf8(lexivo::FilteredStream* Stream) {
    return CreateFilteredStreamAs(Stream, lexivo::TextFormUtf8);
}

const lexivo::testkit::FilterEntryPoints utf8Filter = {&GetFilterExtensions, &CreateUtf8,
                                                        &ReadFilteredStream, &CloseFilteredStream};

bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0               ? 3
                                   : lead >= 0xF0 && lead < 0xF5               ? 4
                                                                               : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// Codes the failing callbacks return.
constexpr lexivo::ResultCode sizeFailure = 21;  // ERROR_NOT_READY
constexpr lexivo::ResultCode hostFailure = 5;   // ERROR_ACCESS_DENIED

lexivo::ResultCode LEXIVO_CALL FailingSize(lexivo::FilteredStream*, std::uint32_t*,
                                           std::uint32_t*) {
    return sizeFailure;
}

// The conversion of the document in the chosen sizes, the host failing as
// `choice` says: 0 the size query, 1 a read, 2 a seek, at a call counted
// from `pick` over the calls the conversion made without failure.
void CheckFailing(const std::string& document, std::uint32_t readSize, std::uint32_t room,
                  const MemoryHost& clean, std::uint32_t choice, std::uint32_t pick) {
    MemoryHost host(document);
    host.readSizes = {readSize};
    lexivo::ResultCode expected = sizeFailure;
    if (choice == 0) {
        host.record.GetSourceSize = &FailingSize;
    } else if (choice == 1 && clean.readCalls != 0) {
        host.failReadAt = 1 + pick % clean.readCalls;
        host.failReadCode = expected = hostFailure;
    } else if (choice == 2 && !clean.seeks.empty()) {
        host.failSeekAt = 1 + pick % static_cast<std::uint32_t>(clean.seeks.size());
        host.failSeekCode = expected = hostFailure;
    } else {
        return;
    }
    const Conversion c = lexivo::testkit::convert(utf8Filter, host, {room});
    if (c.createResult != expected || !c.text.empty() || c.calls != 0 ||
        host.record.FilterState != nullptr)
        std::abort();
}

void Check(const std::string& document, std::uint32_t readSize, std::uint32_t room,
           std::uint32_t pick) {
    MemoryHost whole(document);
    const Conversion reference = lexivo::testkit::convert(utf8Filter, whole);
    MemoryHost split(document);
    split.readSizes = {readSize};
    const Conversion pieces = lexivo::testkit::convert(utf8Filter, split, {room});
    if (reference.contractBroken || pieces.contractBroken) std::abort();
    if (reference.createResult != pieces.createResult || reference.text != pieces.text) std::abort();
    if (!IsUtf8(reference.text)) std::abort();
    if (whole.record.FilterState != nullptr || split.record.FilterState != nullptr) std::abort();
    CheckFailing(document, readSize, room, split, pick % 3, pick / 3);
}

// What a host that breaks the calling order gets: a form other than UTF-8
// refused before any read, and no reading or closing without a conversion.
void CheckRefusals(const std::string& document, std::uint32_t form) {
    if (form == lexivo::TextFormUtf8) return;
    MemoryHost host(document);
    if (CreateFilteredStreamAs(host.stream(), form) != lexivo::ErrorInvalidParameter ||
        host.record.FilterState != nullptr || host.readCalls != 0)
        std::abort();
    unsigned char area[4];
    std::uint32_t produced = 1;
    if (ReadFilteredStream(host.stream(), area, sizeof area, &produced) !=
            lexivo::ErrorInvalidParameter ||
        produced != 0 || CloseFilteredStream(host.stream()) != lexivo::ErrorInvalidParameter)
        std::abort();
    if (std::memcmp(GetFilterExtensions(), "WPD\0", 5) != 0) std::abort();
}

// Up to 48 operations, two bytes each from the document's start: a read of
// up to 76,500 bytes (crossing windows), a seek from the start, the
// position or the end (before the start and past the end too), or an end
// test; each must agree with the bytes at a plain position.
void CheckStream(const std::string& document, std::uint32_t readSize) {
    MemoryHost host(document);
    host.readSizes = {readSize};
    lexivo::wordperfect_unicode::HostStream stream(host.stream());
    const long size = static_cast<long>(document.size());
    long position = 0;
    const std::size_t operations = std::min<std::size_t>(48, document.size() / 2);
    for (std::size_t k = 0; k < operations; ++k) {
        const auto kind = static_cast<unsigned char>(document[2 * k]) % 5;
        const long amount = static_cast<unsigned char>(document[2 * k + 1]);
        if (kind == 0) {
            const unsigned long want = static_cast<unsigned long>(amount) * 300;
            unsigned long got = 7;
            const unsigned char* bytes = stream.read(want, got);
            const unsigned long left =
                position < size ? static_cast<unsigned long>(size - position) : 0;
            const unsigned long expected = std::min(want, left);
            if (got != expected ||
                (expected != 0 && (bytes == nullptr ||
                                   std::memcmp(bytes, document.data() + position, expected) != 0)))
                std::abort();
            position += static_cast<long>(expected);
        } else if (kind == 4) {
            if (stream.isEnd() != (position >= size)) std::abort();
        } else {
            const librevenge::RVNG_SEEK_TYPE origin = kind == 1   ? librevenge::RVNG_SEEK_SET
                                                      : kind == 2 ? librevenge::RVNG_SEEK_CUR
                                                                  : librevenge::RVNG_SEEK_END;
            const long offset = kind == 1 ? amount * 600 : (amount - 128) * 600 + (amount & 1);
            const long target = offset + (kind == 2 ? position : kind == 3 ? size : 0);
            const int result = stream.seek(offset, origin);
            if (target < 0) {
                if (result != -1) std::abort();
            } else if (target > size) {
                if (result != -1) std::abort();
                position = size;
            } else {
                if (result != 0) std::abort();
                position = target;
            }
        }
        if (stream.tell() != position || stream.Error() != lexivo::ResultOk) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    bool given = false;
    for (int i = 0; i < *argc; ++i) {
        args.push_back((*argv)[i]);
        given = given || std::strncmp((*argv)[i], "-malloc_limit_mb=", 17) == 0;
    }
    static char limit[] = "-malloc_limit_mb=4097";
    if (!given) args.push_back(limit);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const std::uint32_t readSize = 1 + data[0] * 257u;
    const std::uint32_t room = 1 + data[1] * 13u;
    // The failure's kind and call, from the same two bytes and the size.
    const std::uint32_t pick = data[0] * 31u + data[1] + static_cast<std::uint32_t>(size);
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    Check(body, readSize, room, pick);
    // Header, a one-entry index block, then the bytes as the document area.
    const std::string wp6 = std::string("\xFFWPC\x1E\x00\x00\x00\x01\x0A\x02\x01\x00\x00\x10\x00", 16) +
                            std::string("\x02\x00\x01\x00", 4) + std::string(10, '\0') + body;
    Check(wp6, readSize, room, pick + 1);
    CheckRefusals(body, data[0] | data[1] << 8);
    CheckStream(body, readSize);
    return 0;
}
