// The filter catalogue of peeler (module Filters).
//
// Finds the text-filter libraries in the filter folder, learns which
// extensions each one handles, and hands the driver the element whose entry
// points convert a given source file: a loaded filter library, or the
// built-in pass-through element when no filter applies. Up to 20 libraries
// stay loaded, most recently used first; what nobody holds is unloaded at
// shutdown.
//
// Every library and folder operation goes through LibrarySystem, so the
// catalogue's rules can be driven by a fake as well as by the real system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filters/api/filter_api.h"
#include "platform/platform.h"

namespace peeler {

// The library and folder services the catalogue needs.
class LibrarySystem {
  public:
    using SearchHandle = void*;

    virtual ~LibrarySystem() = default;
    virtual platform::LibraryHandle Load(const std::string& path) = 0;
    virtual void* FindExport(platform::LibraryHandle library, const char* name) = 0;
    virtual void Unload(platform::LibraryHandle library) = 0;
    // Null when the folder is missing or nothing matches; otherwise *name is
    // the first match.
    virtual SearchHandle FindFirst(const std::string& pattern, std::uint32_t attributeMask,
                                   std::string* name) = 0;
    virtual bool FindNext(SearchHandle search, std::string* name) = 0;
    virtual void FindClose(SearchHandle search) = 0;
};

// The operating system's own services (platform layer).
LibrarySystem& SystemLibraries();

// One catalogue element: one extension tied to one library.
struct FilterElemType {
    std::string Extension;    // with its leading dot, upper-case (".HTM")
    std::string LibraryPath;  // filter folder + file name; empty for pass-through
    platform::LibraryHandle LibraryHandle = nullptr;  // valid while in LoadedFilters
    std::int32_t UseCount = 0;
    lexivo::GetFilterExtensionsProc GetFilterExtensions = nullptr;
    lexivo::CreateFilteredStreamProc CreateFilteredStream = nullptr;
    lexivo::ReadFilteredStreamProc ReadFilteredStream = nullptr;
    lexivo::CloseFilteredStreamProc CloseFilteredStream = nullptr;
};

inline constexpr std::size_t ExtPresenceSize = 4096;
inline constexpr int MaxLoadedFilters = 20;
// Every attribute allowed in the folder search.
inline constexpr std::uint32_t ScanAttributeMask = platform::AttributeAnyFile;

// Slot of an extension in ExtPresence: the complemented CRC-32 of its bytes,
// taken as a signed number, its magnitude modulo 4096.
std::uint32_t ExtensionIndex(std::string_view text);

// What one library offers, as discovery reads it.
struct LibraryOffer {
    bool fourExports = false;     // GetFilterExtensions and the three stream calls
    bool unicodeReading = false;  // GetFilterExtensions, CreateFilteredStreamAs, Read and Close
};

// Called with each extension of a library's list, upper-cased and stripped,
// without dot, while the library is loaded.
using ExtensionVisit = std::function<void(const LibraryOffer& offer, const std::string& ext)>;

// Loads the library at path and looks up its exports: the four names in
// their order, stopping at the first missing one, and with unicode also
// CreateFilteredStreamAs, so that a library with only the Unicode reading
// is read too. When it offers a reading asked about, walks its extension
// list into visit. Then unloads it, in every case. A library that cannot be
// loaded offers nothing.
LibraryOffer ReadLibraryOffer(LibrarySystem& system, const std::string& path, bool unicode,
                              const ExtensionVisit& visit);

// Calls visit with the name of every folder entry that matches pattern (with
// every attribute allowed), in the order the system gives them.
template <typename Visit>
void ForEachLibrary(LibrarySystem& system, const std::string& pattern, Visit visit) {
    std::string name;
    LibrarySystem::SearchHandle search = system.FindFirst(pattern, ScanAttributeMask, &name);
    if (search == nullptr) return;
    do {
        visit(name);
    } while (system.FindNext(search, &name));
    system.FindClose(search);
}

// The part of a file name from its last dot, dot included, when no folder
// separator follows that dot; otherwise empty. Letter case as given.
std::string FileExtension(std::string_view fileName);

class Filters {
  public:
    // filterFolder ends with its separator; library paths are built from it.
    Filters(LibrarySystem& system, std::string filterFolder);
    ~Filters();
    Filters(const Filters&) = delete;
    Filters& operator=(const Filters&) = delete;

    // Registers the extensions of every library that matches pattern.
    void ScanFilters(const std::string& pattern);
    // Reads the extension list of one library (name without folder).
    void ScanFilterLibrary(const std::string& name);
    // ext: upper-cased and stripped, without dot; path: the library's full path.
    void AddFilterElem(const std::string& ext, const std::string& path);
    // The element that converts fileName, never null; its UseCount raised.
    FilterElemType* FindFilterElem(std::string_view fileName);
    void ReleaseFilterElem(FilterElemType* element);
    // Unloads and drops everything nobody holds; clears ExtPresence.
    void FreeUnusedFilters();
    // FreeUnusedFilters, then the list itself; held elements keep their
    // libraries loaded. Runs once; the destructor runs it if nobody did.
    void Shutdown();

    // Module state. LoadedFilters holds LoadedCount entries from the front,
    // most recently used first; FilterList owns every registered element.
    FilterElemType PassThroughElem;
    std::vector<std::unique_ptr<FilterElemType>> FilterList;
    std::uint8_t ExtPresence[ExtPresenceSize] = {};
    FilterElemType* LoadedFilters[MaxLoadedFilters] = {};
    int LoadedCount = 0;

    // True when the ExtPresence byte of extension is set.
    bool Present(std::string_view extension) const;
    const std::string& FilterFolder() const { return filterFolder; }

  private:
    bool LoadElement(FilterElemType& element);
    void UnloadElement(FilterElemType& element);

    LibrarySystem& system;
    std::string filterFolder;
    // Held elements that outlived the list at shutdown; their libraries stay
    // loaded until the process ends.
    std::vector<std::unique_ptr<FilterElemType>> heldAtShutdown;
    bool shutDown = false;
};

// The pass-through entry points: the text is the source, byte for byte.
const char* LEXIVO_CALL PassThroughGetExtensions();
lexivo::ResultCode LEXIVO_CALL PassThroughCreate(lexivo::FilteredStream* Stream);
lexivo::ResultCode LEXIVO_CALL PassThroughRead(lexivo::FilteredStream* Stream, void* Output,
                                               std::uint32_t Count, std::uint32_t* Produced);
lexivo::ResultCode LEXIVO_CALL PassThroughClose(lexivo::FilteredStream* Stream);

}  // namespace peeler
