// The three character-set sniffers of lexivo-view on arbitrary bytes: no
// crash, no read outside the bytes given, and the same guess whatever the
// sizes of the blocks they are fed in (the first byte chooses them), fed to
// the end or stopped where the sniffer says it has settled.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/charsets.h"
#include "viewer/sniffers.h"

namespace {

bool Listed(const std::string& charset) {
    for (const viewer::CharsetLabel& entry : viewer::CharsetLabels) {
        if (entry.iconvName == charset) return true;
    }
    for (const viewer::CodePageCharset& entry : viewer::CodePageCharsets) {
        if (entry.iconvName == charset) return true;
    }
    return false;
}

template <typename Sniffer>
std::string Guess(const std::uint8_t* data, std::size_t size, std::size_t block, bool stop) {
    Sniffer sniffer;
    for (std::size_t at = 0; at < size; at += block) {
        const std::size_t n = block < size - at ? block : size - at;
        if (sniffer.Feed(data + at, n) && stop) break;
    }
    const std::string guess(sniffer.Charset());
    // A guess is always a set of the table.
    if (!guess.empty() && !Listed(guess)) std::abort();
    return guess;
}

template <typename Sniffer>
void Check(const std::uint8_t* data, std::size_t size, std::size_t block) {
    const std::string whole = Guess<Sniffer>(data, size, size + 1, true);
    if (Guess<Sniffer>(data, size, block, true) != whole) std::abort();
    if (Guess<Sniffer>(data, size, block, false) != whole) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const std::size_t block = 1 + data[0] % 37;
    ++data;
    --size;
    Check<viewer::RtfCharsetSniffer>(data, size, block);
    Check<viewer::HtmlCharsetSniffer>(data, size, block);
    Check<viewer::FidoCharsetSniffer>(data, size, block);
    return 0;
}
