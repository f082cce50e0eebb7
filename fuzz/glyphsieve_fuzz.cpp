// Drives the WordPerfect Unicode reading (libwpd behind the host callbacks)
// over arbitrary input. The first two bytes choose the size of every
// ReadSource block and the room per ReadFilteredStream call; the rest is the
// document, given whole as it is, and once more behind a WordPerfect 6
// header so that most inputs reach the document decoder. Each is converted
// in whole blocks and in the chosen sizes: both must give the same result
// and text, never more than the room, and the text must be UTF-8. Inputs
// are bounded at 1 MiB, beyond which libwpd's time grows without finding
// more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filters/api/filter_api.h"
#include "filters/testkit/memory_host.h"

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

void Check(const std::string& document, std::uint32_t readSize, std::uint32_t room) {
    MemoryHost whole(document);
    const Conversion reference = lexivo::testkit::convert(utf8Filter, whole);
    MemoryHost split(document);
    split.readSizes = {readSize};
    const Conversion pieces = lexivo::testkit::convert(utf8Filter, split, {room});
    if (reference.contractBroken || pieces.contractBroken) std::abort();
    if (reference.createResult != pieces.createResult || reference.text != pieces.text) std::abort();
    if (!IsUtf8(reference.text)) std::abort();
    if (whole.record.FilterState != nullptr || split.record.FilterState != nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const std::uint32_t readSize = 1 + data[0] * 257u;
    const std::uint32_t room = 1 + data[1] * 13u;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    Check(body, readSize, room);
    // Header, a one-entry index block, then the bytes as the document area.
    const std::string wp6 = std::string("\xFFWPC\x1E\x00\x00\x00\x01\x0A\x02\x01\x00\x00\x10\x00", 16) +
                            std::string("\x02\x00\x01\x00", 4) + std::string(10, '\0') + body;
    Check(wp6, readSize, room);
    return 0;
}
