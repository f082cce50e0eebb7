// The machine registry of a Wine prefix, read from its system.reg. The parsed
// file is kept while its size and time stay the same, so that opening many
// keys one after another reads it once.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/codepage1252.h"
#include "platform/registry.h"
#include "platform/wineprefix.h"
#include "platform/winereg_hive.h"

namespace platform {

// An open key is an index into one parsed file. The shared pointer keeps that file's data alive
// after the cache moves on to a newer one, and the index has meaning only within it. Whoever opens
// a key must release it with CloseRegistryKey.
struct RegistryKey {
    std::shared_ptr<const WineRegHive> hive;
    std::uint32_t index;
};

// A non-empty WINEPREFIX wins over HOME; with neither set the result is empty. Trailing slashes
// go, so "/data/prefix//" becomes "/data/prefix", but a lone "/" stays.
std::string WinePrefixDirectory() {
    std::string dir;
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) {
        dir = prefix;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.wine";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

namespace {

// The last file parsed and the size and time it had then. A null hive means nothing is kept yet.
struct HiveCache {
    std::string file;
    struct timespec time {};
    off_t size = -1;
    std::shared_ptr<const WineRegHive> hive;
};

// The parsed system.reg of the prefix; null with *problem when there is none.
std::shared_ptr<const WineRegHive> MachineHive(std::string* problem) {
    static HiveCache cache;
    std::string dir = WinePrefixDirectory();
    if (dir.empty()) {
        *problem = "No Wine prefix: neither WINEPREFIX nor HOME is set";
        return nullptr;
    }
    std::string file = dir + "/system.reg";
    struct stat st {};
    // Anything but a regular file, such as a folder of that name, is reported as not found.
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *problem = "Registry file \"" + file + "\" not found";
        return nullptr;
    }
    // Path, size and time to the nanosecond must all agree; a change of WINEPREFIX between calls
    // therefore leads to a new read.
    if (cache.hive && cache.file == file && cache.size == st.st_size &&
        cache.time.tv_sec == st.st_mtim.tv_sec && cache.time.tv_nsec == st.st_mtim.tv_nsec) {
        return cache.hive;
    }
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        *problem = "Cannot read registry file \"" + file + "\": " + std::strerror(errno);
        return nullptr;
    }
    // Parsing fills a new object, so keys already open keep their old data and a failed read
    // leaves the cache as it was.
    auto hive = std::make_shared<WineRegHive>();
    static char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) hive->Feed(block, got);
    // Taken before fclose, which may change errno; EIO stands in when the stream failed without
    // setting one.
    int failed = std::ferror(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    if (failed) {
        *problem = "Cannot read registry file \"" + file + "\": " + std::strerror(failed);
        return nullptr;
    }
    hive->End();
    cache.file = file;
    cache.size = st.st_size;
    cache.time = st.st_mtim;
    cache.hive = hive;
    return cache.hive;
}

// Rank of a character in the locale's order: symbols, then digits, then letters.
int CollationRank(char16_t u) {
    // The superscript digits two, three and one rank with the ordinary digits.
    if ((u >= '0' && u <= '9') || u == 0xB2 || u == 0xB3 || u == 0xB9) return 1;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == 0x83 || u == 0x8A || u == 0x8C ||
        u == 0x8E || u == 0x9A || u == 0x9C || u == 0x9E || u == 0x9F || u == 0xAA || u == 0xBA ||
        (u >= 0xC0 && u != 0xD7 && u != 0xF7) || u >= 0x100) {
        return 2;
    }
    return 0;
}

}  // namespace

// An empty result means the registry could be read. The call parses the file if needed, so a
// following OpenMachineKey can use the cached copy.
std::string MachineRegistryProblem() {
    std::string problem;
    MachineHive(&problem);
    return problem;
}

// Returns null both for a missing key and for an unreadable registry; MachineRegistryProblem tells
// the two apart.
RegistryKey* OpenMachineKey(const std::string& path) {
    std::string problem;
    auto hive = MachineHive(&problem);
    if (!hive) return nullptr;
    std::uint32_t index = hive->Find(Cp1252ToUtf16(path));
    if (index == WineRegHive::kNoKey) return nullptr;
    return new RegistryKey{std::move(hive), index};
}

void CloseRegistryKey(RegistryKey* key) { delete key; }

// The list is emptied first, even for a null key, so old names never remain.
bool RegistrySubkeyNames(RegistryKey* key, std::vector<std::string>* names) {
    names->clear();
    if (!key) return false;
    for (std::uint32_t child : key->hive->At(key->index).children) {
        names->push_back(Utf16ToCp1252(key->hive->At(child).name));
    }
    return true;
}

bool RegistryValueNames(RegistryKey* key, std::vector<std::string>* names) {
    names->clear();
    if (!key) return false;
    for (const auto& value : key->hive->At(key->index).values) {
        names->push_back(Utf16ToCp1252(value.name));
    }
    return true;
}

bool ReadRegistryString(RegistryKey* key, const std::string& name, std::string* data) {
    data->clear();
    if (!key) return false;
    const auto* value = key->hive->FindValue(key->index, Cp1252ToUtf16(name));
    std::u16string text;
    // A missing value and one that ReadString refuses both give false, with data left empty.
    if (!value || !WineRegHive::ReadString(*value, &text)) return false;
    *data = Utf16ToCp1252(text);
    return true;
}

// The first pair that differs after upper-casing decides, by rank and then by code. "a_b" sorts
// before "A1" because a symbol ranks below a digit, although '_' has the higher code. If no pair
// differs, the shorter name comes first.
int CompareTextIgnoreCase(const std::string& a, const std::string& b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = UpperUnit(Cp1252ToUnit(static_cast<unsigned char>(a[i])));
        char16_t y = UpperUnit(Cp1252ToUnit(static_cast<unsigned char>(b[i])));
        if (x == y) continue;
        int rx = CollationRank(x), ry = CollationRank(y);
        if (rx != ry) return rx < ry ? -1 : 1;
        return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace platform
