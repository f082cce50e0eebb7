// Feeds arbitrary bytes to the Wine registry reader, whole and in blocks of
// a size taken from the input, and checks that both give the same tree; that
// looking a path up (any path, built from the tree's names and the input)
// finds what a walk down the children with the folded comparison finds; and
// that the code page conversions the POSIX side applies to what the hive
// holds keep their definitions on its names and on the input itself, read
// as UTF-16 units and as UTF-8: Windows-1252 round trips, one '?' for what
// the code page lacks, the folded order and the value-name order are orders,
// and UTF-8 and UTF-16 give each other back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "assocdump/wine/codepage1252.h"
#include "assocdump/wine/reg_hive.h"
#include "platform/platform.h"

using assocdump::wine::RegHive;
namespace wine = assocdump::wine;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The key at path by a walk down the children, one component at a time.
std::uint32_t Walk(const RegHive& hive, std::u16string_view path) {
    std::uint32_t key = 0;
    std::size_t at = 0;
    while (at <= path.size() && key != RegHive::kNoKey) {
        std::size_t end = std::min(path.find(u'\\', at), path.size());
        const std::u16string_view name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        std::uint32_t found = RegHive::kNoKey;
        for (std::uint32_t child : hive.At(key).children) {
            if (wine::CompareUnitsFolded(hive.At(child).name, name) == 0) found = child;
        }
        key = found;
    }
    return key;
}

// The conversions of one name (or any run of units).
void CheckUnits(std::u16string_view units) {
    const std::string ansi = wine::Utf16ToCp1252(units);
    Check(ansi.size() <= units.size());
    // What the code page holds comes back unchanged; the rest is '?'.
    const std::u16string back = wine::Cp1252ToUtf16(ansi);
    Check(wine::Utf16ToCp1252(back) == ansi && wine::Cp1252ToUtf16(wine::Utf16ToCp1252(back)) == back);
    if (ansi.size() == units.size()) {
        for (std::size_t i = 0; i < units.size(); ++i) {
            Check(back[i] == units[i] || ansi[i] == '?');
        }
    }
    // UTF-8 and back: every unit but a lone surrogate stays.
    const std::u16string again = wine::Utf8ToUtf16(wine::Utf16ToUtf8(units));
    Check(again.size() == units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const bool high = units[i] >= 0xD800 && units[i] < 0xDC00;
        const bool low = units[i] >= 0xDC00 && units[i] < 0xE000;
        const bool paired = (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) ||
                            (low && i > 0 && again[i - 1] == units[i - 1] && units[i - 1] >= 0xD800 &&
                             units[i - 1] < 0xDC00);
        Check(again[i] == ((high || low) && !paired ? u'\uFFFD' : units[i]));
    }
    // Folding: a name equals itself in any case it folds to.
    std::u16string folded(units);
    for (char16_t& u : folded) u = wine::LowerUnit(u);
    Check(wine::CompareUnitsFolded(units, folded) == 0);
    for (char16_t u : folded) Check(wine::LowerUnit(u) == u);
}

// Two names in both orders: each comparison is antisymmetric, and a name
// sorts before its own extensions.
void CheckOrders(std::u16string_view a, std::u16string_view b) {
    Check(Sign(wine::CompareUnitsFolded(a, b)) == -Sign(wine::CompareUnitsFolded(b, a)));
    const std::string x = wine::Utf16ToCp1252(a), y = wine::Utf16ToCp1252(b);
    Check(Sign(wine::CompareCp1252IgnoreCase(x, y)) == -Sign(wine::CompareCp1252IgnoreCase(y, x)));
    Check(wine::CompareCp1252IgnoreCase(x, x) == 0);
    Check(wine::CompareCp1252IgnoreCase(x, x + 'a') < 0);
    std::string upper = x;
    for (char& c : upper) {
        if (static_cast<unsigned char>(c) != 0xB5) c = platform::AnsiUpperCp1252(c);
    }
    Check(wine::CompareCp1252IgnoreCase(x, upper) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // 0 is taken as 1.
    std::size_t block = data[0] % 65;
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
        CheckUnits(a.name);
        for (std::size_t v = 0; v < a.values.size(); ++v) {
            bool sa = RegHive::ReadString(a.values[v], &text);
            bool sb = RegHive::ReadString(b.values[v], &other);
            Check(sa == sb && (!sa || text == other));
            Check(whole.FindValue(k, a.values[v].name) != nullptr);
            CheckUnits(a.values[v].name);
            if (sa) CheckUnits(text);
            if (v > 0) CheckOrders(a.values[v - 1].name, a.values[v].name);
        }
        // A name is found exactly when a value has it, in any case.
        const std::u16string_view probe = u"Zz No Such Value";
        Check((whole.FindValue(k, probe) != nullptr) ==
              std::any_of(a.values.begin(), a.values.end(), [&](const RegHive::Value& value) {
                  return wine::CompareUnitsFolded(value.name, probe) == 0;
              }));
        for (std::size_t c = 1; c < a.children.size(); ++c) {
            CheckOrders(whole.At(a.children[c - 1]).name, whole.At(a.children[c]).name);
        }
    }
    // Looking a key up by its own path finds a key.
    if (whole.KeyCount() > 1) {
        const auto& first = whole.At(whole.At(0).children.front());
        Check(whole.Find(first.name) != RegHive::kNoKey);
    }

    // The input as UTF-16 units and as UTF-8.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
        units.push_back(static_cast<char16_t>(std::uint8_t(input[i]) | std::uint8_t(input[i + 1]) << 8));
    }
    CheckUnits(units);
    CheckOrders(units, std::u16string_view(units).substr(0, units.size() / 2));
    const std::u16string decoded = wine::Utf8ToUtf16(input);
    Check(wine::Utf8ToUtf16(wine::Utf16ToUtf8(decoded)) == decoded);
    if (decoded.find(u'\uFFFD') == std::u16string::npos) Check(wine::Utf16ToUtf8(decoded) == input);

    // Paths from the tree's names and the input's lines, with empty
    // components, found as the walk finds them.
    std::vector<std::u16string> paths;
    if (whole.KeyCount() > 1) {
        std::uint32_t key = whole.At(0).children.back();
        std::u16string path = u"\\" + whole.At(key).name;
        while (!whole.At(key).children.empty()) {
            key = whole.At(key).children.front();
            path += u"\\\\" + whole.At(key).name;
        }
        paths.push_back(path);
        paths.push_back(path + u"\\");
        paths.push_back(path + u"\\missing");
    }
    std::size_t at = 0;
    while (at < decoded.size() && paths.size() < 16) {
        std::size_t end = std::min(decoded.find(u'\n', at), decoded.size());
        paths.push_back(decoded.substr(at, end - at));
        at = end + 1;
    }
    for (const std::u16string& path : paths) {
        Check(whole.Find(path) == Walk(whole, path));
    }
    return 0;
}
