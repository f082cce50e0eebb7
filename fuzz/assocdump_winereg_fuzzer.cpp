// Feeds arbitrary bytes to the Wine registry reader, whole and in blocks of
// a size taken from the input, and checks that both give the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assocdump/wine/reg_hive.h"

using assocdump::wine::RegHive;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t block = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    RegHive whole;
    whole.Load(input);
    RegHive pieces;
    pieces.Load(input, block);

    Check(whole.KeyCount() == pieces.KeyCount());
    std::u16string text, other;
    for (std::uint32_t k = 0; k < whole.KeyCount(); ++k) {
        const auto& a = whole.At(k);
        const auto& b = pieces.At(k);
        Check(a.name == b.name && a.children == b.children && a.values.size() == b.values.size());
        for (std::size_t v = 0; v < a.values.size(); ++v) {
            bool sa = RegHive::ReadString(a.values[v], &text);
            bool sb = RegHive::ReadString(b.values[v], &other);
            Check(sa == sb && (!sa || text == other));
            Check(whole.FindValue(k, a.values[v].name) != nullptr);
        }
    }
    // Looking a key up by its own path finds a key.
    if (whole.KeyCount() > 1) {
        const auto& first = whole.At(whole.At(0).children.front());
        Check(whole.Find(first.name) != RegHive::kNoKey);
    }
    return 0;
}
