// lexivo-view's recoder on arbitrary bytes: no crash, valid UTF-8 without a
// CR or any other control but TAB and LF, and the same text whatever the
// sizes of the blocks it is given, and with either UTF-8 copy. The
// first byte chooses the character set (single-byte, UTF-8, multi-byte and
// shift-state sets) and the block size; the second, where the set changes
// once in the middle, as between the messages of a packet. Where both
// halves are in one set whose decoding iconv gives plainly (a single-byte
// set, or a multi-byte one without shift states), the text must be what
// iconv gives for the whole input in one call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/recoder.h"
#include "viewer/recoder_reference.h"
#include "viewer/recoder_wide.h"

namespace {

// Two picks come from one byte, the remainder by 11 for the first set and the quotient, again
// modulo 11, for the second. Byte 16 gives UTF-8 and then CP1251; since 11 * 11 is 121, a byte
// reaches each pair.
const char* const Charsets[] = {"CP1252", "CP1251", "CP437",  "ISO646-DE", "KOI8-R",     "UTF-8",
                                "GBK",    "CP932",  "EUC-JP", "GB18030",   "ISO-2022-JP"};
constexpr std::size_t CharsetCount = sizeof Charsets / sizeof Charsets[0];

// Collects the recoder's output and holds it to its side of the bargain: no empty write and none
// above OutputRoom. It never reports a failed write, so that path is not exercised here.
class StringSink final : public viewer::ByteSink {
  public:
    bool Write(const char* bytes, std::size_t count) override {
        if (count == 0 || count > viewer::Recoder::OutputRoom) std::abort();
        text.append(bytes, count);
        return true;
    }
    std::string text;
};

// Converts the bytes under first up to change and under second from there on. Since feed stops at
// change, no block spans the switch, even when block exceeds size.
std::string Recode(const std::uint8_t* data, std::size_t size, std::size_t block, const char* first,
                   const char* second, std::size_t change) {
    StringSink sink;
    viewer::Recoder recoder(sink);
    if (!recoder.SetCharset(first)) std::abort();
    std::size_t at = 0;
    // The position is shared by both calls of feed, so the second one goes on where the first
    // stopped.
    auto feed = [&](std::size_t until) {
        while (at < until) {
            const std::size_t n = block < until - at ? block : until - at;
            recoder.Take(data + at, n);
            at += n;
        }
    };
    feed(change);
    if (!recoder.SetCharset(second)) std::abort();
    feed(size);
    recoder.Finish();
    return sink.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    const char* first = Charsets[data[0] % CharsetCount];
    const char* second = Charsets[(data[0] / CharsetCount) % CharsetCount];
    const std::size_t block = 1 + data[1] % 23;
    data += 2;
    size -= 2;
    const std::size_t change = size / 2;
    const std::string whole = Recode(data, size, size + 1, first, second, change);
    if (!viewer::ValidUtf8WithoutControls(whole)) std::abort();
    if (Recode(data, size, block, first, second, change) != whole) std::abort();
    if (viewer::WideCopyRuns()) {
        // The 16-byte UTF-8 copy gives what the 32-byte one gives.
        viewer::UseWideCopy(false);
        const std::string narrow = Recode(data, size, block, first, second, change);
        viewer::UseWideCopy(true);
        if (narrow != whole) std::abort();
    }
    // UTF-8 is left out (glibc lets forms above U+10FFFF through, which the
    // recoder refuses), as are the sets with shift states or four-byte forms.
    static const std::string plain[] = {"CP1252", "CP1251", "CP437", "ISO646-DE",
                                        "KOI8-R", "GBK",    "CP932", "EUC-JP"};
    if (first == second) {
        for (const std::string& set : plain) {
            if (set != first) continue;
            const std::string bytes(reinterpret_cast<const char*>(data), size);
            if (whole != viewer::IconvReference(first, bytes)) std::abort();
        }
    }
    return 0;
}
