#include "peeler/filters.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace peeler {

namespace {

// The IEEE 802.3 / zlib CRC-32 table (reflected polynomial 0xEDB88320).
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Runs the byte value through the polynomial bit by bit. For n = 128, seven shifts leave 1
        // and the eighth gives 0xEDB88320, which becomes table[128].
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

// Keeps no state of its own. A SearchHandle must come from FindFirst, because FindNext and
// FindClose cast the void* back to platform::FolderSearch without a check.
class PlatformLibraries final : public LibrarySystem {
  public:
    platform::LibraryHandle Load(const std::string& path) override {
        return platform::LoadLibraryByPath(path);
    }
    void* FindExport(platform::LibraryHandle library, const char* name) override {
        return platform::FindExport(library, name);
    }
    void Unload(platform::LibraryHandle library) override { platform::UnloadLibrary(library); }
    SearchHandle FindFirst(const std::string& pattern, std::uint32_t attributeMask,
                           std::string* name) override {
        return platform::FindFirst(pattern, attributeMask, name);
    }
    bool FindNext(SearchHandle search, std::string* name) override {
        return platform::FindNext(static_cast<platform::FolderSearch*>(search), name);
    }
    void FindClose(SearchHandle search) override {
        platform::FindClose(static_cast<platform::FolderSearch*>(search));
    }
};

// The cast matters where char is signed: without it a byte such as 0xE9 would be negative and
// count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Strip(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

const char EmptyExtensionList[2] = {0, 0};

}  // namespace

LibrarySystem& SystemLibraries() {
    static PlatformLibraries libraries;
    return libraries;
}

// Leaves out the usual final inversion of the CRC. Empty text therefore keeps 0xFFFFFFFF, whose
// magnitude is 1, and lands in slot 1. Different texts can share a slot, so the result can rule an
// extension out but cannot confirm it.
std::uint32_t ExtensionIndex(std::string_view text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : text) {
        crc = CrcTable[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    }
    // Magnitude of the signed value; 0x80000000 stays itself and gives 0.
    std::uint32_t magnitude = (crc & 0x80000000u) ? (~crc + 1u) : crc;
    return magnitude % ExtPresenceSize;
}

std::string FileExtension(std::string_view fileName) {
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return {};
    // The last dot may belong to a folder name: in "dir.v1/readme" the separator after it means
    // that the file has no extension.
    for (std::size_t i = dot + 1; i < fileName.size(); ++i) {
        if (platform::IsPathSeparator(fileName[i])) return {};
    }
    return std::string(fileName.substr(dot));
}

const char* LEXIVO_CALL PassThroughGetExtensions() { return EmptyExtensionList; }

lexivo::ResultCode LEXIVO_CALL PassThroughCreate(lexivo::FilteredStream*) {
    return lexivo::ResultOk;
}

lexivo::ResultCode LEXIVO_CALL PassThroughRead(lexivo::FilteredStream* Stream, void* Output,
                                               std::uint32_t Count, std::uint32_t* Produced) {
    return Stream->ReadSource(Stream, Output, Count, Produced);
}

lexivo::ResultCode LEXIVO_CALL PassThroughClose(lexivo::FilteredStream*) {
    return lexivo::ResultOk;
}

LibraryOffer ReadLibraryOffer(LibrarySystem& system, const std::string& path, bool unicode,
                              const ExtensionVisit& visit) {
    LibraryOffer offer;
    platform::LibraryHandle library = system.Load(path);
    if (library == nullptr) return offer;
    auto getExtensions = reinterpret_cast<lexivo::GetFilterExtensionsProc>(
        system.FindExport(library, lexivo::GetFilterExtensionsName));
    if (getExtensions != nullptr) {
        const bool create = system.FindExport(library, lexivo::CreateFilteredStreamName) != nullptr;
        const bool stream = (create || unicode) &&
                            system.FindExport(library, lexivo::ReadFilteredStreamName) &&
                            system.FindExport(library, lexivo::CloseFilteredStreamName);
        offer.fourExports = create && stream;
        offer.unicodeReading =
            unicode && stream &&
            system.FindExport(library, lexivo::CreateFilteredStreamAsName) != nullptr;
    }
    if (offer.fourExports || offer.unicodeReading) {
        // The list is the library's constant data: copy it before unloading.
        const char* list = getExtensions();
        if (list != nullptr) {
            while (*list != '\0') {
                std::size_t length = std::strlen(list);
                visit(offer, Strip(platform::AnsiUpper(std::string_view(list, length))));
                list += length + 1;
            }
        }
    }
    system.Unload(library);
    return offer;
}

Filters::Filters(LibrarySystem& system, std::string filterFolder)
    : system(system), filterFolder(std::move(filterFolder)) {
    // With the same four entry points as a loaded library, this element needs no special case in
    // callers. It stays outside FilterList and LoadedFilters, so clean-up does not touch it.
    PassThroughElem.GetFilterExtensions = PassThroughGetExtensions;
    PassThroughElem.CreateFilteredStream = PassThroughCreate;
    PassThroughElem.ReadFilteredStream = PassThroughRead;
    PassThroughElem.CloseFilteredStream = PassThroughClose;
}

Filters::~Filters() { Shutdown(); }

void Filters::ScanFilters(const std::string& pattern) {
    ForEachLibrary(system, pattern, [this](const std::string& name) { ScanFilterLibrary(name); });
}

void Filters::ScanFilterLibrary(const std::string& name) {
    const std::string path = filterFolder + name;
    ReadLibraryOffer(system, path, false, [&](const LibraryOffer&, const std::string& ext) {
        AddFilterElem(ext, path);
    });
}

// Duplicates are kept, and the earlier element wins in FindFilterElem. Each element has its own
// heap block because LoadedFilters and callers hold raw pointers that must survive growth of the
// vector.
void Filters::AddFilterElem(const std::string& ext, const std::string& path) {
    auto element = std::make_unique<FilterElemType>();
    element->Extension = platform::AnsiUpper("." + ext);
    ExtPresence[ExtensionIndex(element->Extension)] = 1;
    element->LibraryPath = path;
    FilterList.push_back(std::move(element));
}

bool Filters::Present(std::string_view extension) const {
    return ExtPresence[ExtensionIndex(extension)] != 0;
}

bool Filters::LoadElement(FilterElemType& element) {
    element.LibraryHandle = system.Load(element.LibraryPath);
    if (element.LibraryHandle == nullptr) return false;
    element.GetFilterExtensions = reinterpret_cast<lexivo::GetFilterExtensionsProc>(
        system.FindExport(element.LibraryHandle, lexivo::GetFilterExtensionsName));
    element.CreateFilteredStream = reinterpret_cast<lexivo::CreateFilteredStreamProc>(
        system.FindExport(element.LibraryHandle, lexivo::CreateFilteredStreamName));
    element.ReadFilteredStream = reinterpret_cast<lexivo::ReadFilteredStreamProc>(
        system.FindExport(element.LibraryHandle, lexivo::ReadFilteredStreamName));
    element.CloseFilteredStream = reinterpret_cast<lexivo::CloseFilteredStreamProc>(
        system.FindExport(element.LibraryHandle, lexivo::CloseFilteredStreamName));
    if (element.GetFilterExtensions && element.CreateFilteredStream && element.ReadFilteredStream &&
        element.CloseFilteredStream) {
        return true;
    }
    UnloadElement(element);
    return false;
}

// Back to the registered state: no library, no entry points.
void Filters::UnloadElement(FilterElemType& element) {
    if (element.LibraryHandle != nullptr) system.Unload(element.LibraryHandle);
    element.LibraryHandle = nullptr;
    element.GetFilterExtensions = nullptr;
    element.CreateFilteredStream = nullptr;
    element.ReadFilteredStream = nullptr;
    element.CloseFilteredStream = nullptr;
}

FilterElemType* Filters::FindFilterElem(std::string_view fileName) {
    const std::string key = platform::AnsiUpper(FileExtension(fileName));
    auto passThrough = [this] {
        ++PassThroughElem.UseCount;
        return &PassThroughElem;
    };
    // A clear slot settles the matter without a search. A set one may belong to another extension,
    // so the text is compared below.
    if (!Present(key)) return passThrough();

    for (int i = 0; i < LoadedCount; ++i) {
        FilterElemType* hit = LoadedFilters[i];
        if (hit->Extension == key) {
            ++hit->UseCount;
            // Shifts the i entries before the hit one place back, over the hit's old slot. With i
            // = 7, places 0 to 6 become 1 to 7.
            std::move_backward(LoadedFilters, LoadedFilters + i, LoadedFilters + i + 1);
            LoadedFilters[0] = hit;
            return hit;
        }
    }

    auto found = std::find_if(FilterList.begin(), FilterList.end(),
                              [&key](const auto& element) { return element->Extension == key; });
    if (found == FilterList.end()) return passThrough();
    FilterElemType* element = found->get();
    // Loading comes before the choice of a place, so a failed load evicts nothing.
    if (!LoadElement(*element)) return passThrough();

    if (LoadedCount < MaxLoadedFilters) {
        std::move_backward(LoadedFilters, LoadedFilters + LoadedCount,
                           LoadedFilters + LoadedCount + 1);
        ++LoadedCount;
        LoadedFilters[0] = element;
    } else if (LoadedFilters[MaxLoadedFilters - 1]->UseCount == 0) {
        UnloadElement(*LoadedFilters[MaxLoadedFilters - 1]);
        std::move_backward(LoadedFilters, LoadedFilters + MaxLoadedFilters - 1,
                           LoadedFilters + MaxLoadedFilters);
        LoadedFilters[0] = element;
    } else {
        // The last entry is held, so the first free one from the front gives way and the newcomer
        // takes its place without reordering the rest. If all are held, the load just made is
        // undone.
        int place = 0;
        while (place < MaxLoadedFilters && LoadedFilters[place]->UseCount != 0) ++place;
        if (place == MaxLoadedFilters) {
            UnloadElement(*element);
            return passThrough();
        }
        UnloadElement(*LoadedFilters[place]);
        LoadedFilters[place] = element;
    }
    ++element->UseCount;
    return element;
}

// Unloads nothing, so a later lookup can still hit the loaded library. Call it once for each
// FindFilterElem result, pass-through included.
void Filters::ReleaseFilterElem(FilterElemType* element) { --element->UseCount; }

void Filters::FreeUnusedFilters() {
    // Going from the back, closing a gap moves just the entries already checked. This loop must
    // precede the erase below, which destroys the elements that the table's pointers refer to.
    for (int i = LoadedCount - 1; i >= 0; --i) {
        if (LoadedFilters[i]->UseCount == 0) {
            UnloadElement(*LoadedFilters[i]);
            std::move(LoadedFilters + i + 1, LoadedFilters + LoadedCount, LoadedFilters + i);
            --LoadedCount;
            LoadedFilters[LoadedCount] = nullptr;
        }
    }
    FilterList.erase(std::remove_if(FilterList.begin(), FilterList.end(),
                                    [](const auto& element) { return element->UseCount == 0; }),
                     FilterList.end());
    // From here on lookups get the pass-through element, even for an extension whose library is
    // still held, until AddFilterElem marks its slot again.
    std::memset(ExtPresence, 0, sizeof ExtPresence);
}

void Filters::Shutdown() {
    if (shutDown) return;
    shutDown = true;
    FreeUnusedFilters();
    // Moving the owning pointers leaves the held elements at their addresses, so callers can still
    // use and release them while this object exists.
    for (auto& element : FilterList) heldAtShutdown.push_back(std::move(element));
    FilterList.clear();
}

}  // namespace peeler
