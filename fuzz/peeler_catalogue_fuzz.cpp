// Feeds the Filters catalogue a folder of pretend libraries that the input
// describes: each one's extension list, which of its exports it lacks, and
// whether it fails to load at the scan, later, or loses an export after the
// scan. Then source names from the input, some of whose elements are given
// back and some kept, past the 20 loaded libraries; and each name is also
// split as a command tail. Checked: the element found is the first library
// registered for the name's extension, loaded, or the pass-through when
// there is none, it cannot be loaded, or every slot is held; the loaded
// libraries are exactly those of the loaded list, and at shutdown those of
// the elements still held; what a library offers follows from its exports.
//
// Input: one byte (libraries 1 to 8 in its low bits; a probe of the Unicode
// reading, a second shutdown, a sweep of unused filters in the high ones);
// per library one byte of behaviour, one byte n and n bytes of extension list
// (the list's ending zeros are added); then source names separated by '\n'.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "peeler/filters.h"
#include "platform/command_args.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Which export a library lacks (0: none).
enum Lacks { LacksNothing, LacksExtensions, LacksCreate, LacksRead, LacksClose, LacksCreateAs };

struct Library {
    std::string name;
    std::string list;  // with its ending zeros
    bool failsAtScan = false, failsLater = false, nullList = false, losesExportLater = false;
    int lacks = LacksNothing;
    int lostLater = LacksExtensions;  // what it lacks once loaded for a conversion, if losesExportLater
};

std::vector<Library> libraries;
const Library* listed = nullptr;  // whose list GetFilterExtensions gives

const char* LEXIVO_CALL FuzzExtensions() { return listed->nullList ? nullptr : listed->list.c_str(); }
lexivo::ResultCode LEXIVO_CALL FuzzCall(lexivo::FilteredStream*) { return 0; }

class FuzzLibraries final : public peeler::LibrarySystem {
  public:
    platform::LibraryHandle Load(const std::string& path) override {
        for (const Library& library : libraries) {
            if ("F/" + library.name != path) continue;
            if (scanning ? library.failsAtScan : library.failsLater) return nullptr;
            live.insert(&library);
            return const_cast<Library*>(&library);
        }
        return nullptr;
    }
    void* FindExport(platform::LibraryHandle handle, const char* name) override {
        const auto* library = static_cast<const Library*>(handle);
        check(live.count(library) > 0);
        const int lacks = scanning || !library->losesExportLater ? library->lacks : library->lostLater;
        const std::string_view wanted(name);
        const std::pair<const char*, int> exports[] = {
            {lexivo::GetFilterExtensionsName, LacksExtensions},
            {lexivo::CreateFilteredStreamName, LacksCreate},
            {lexivo::ReadFilteredStreamName, LacksRead},
            {lexivo::CloseFilteredStreamName, LacksClose},
            {lexivo::CreateFilteredStreamAsName, LacksCreateAs},
        };
        for (const auto& [exported, which] : exports) {
            if (wanted != exported) continue;
            if (which == lacks) return nullptr;
            if (which == LacksExtensions) {
                listed = library;
                return reinterpret_cast<void*>(FuzzExtensions);
            }
            return reinterpret_cast<void*>(FuzzCall);
        }
        return nullptr;
    }
    void Unload(platform::LibraryHandle handle) override {
        // A library loaded for several elements is loaded as many times.
        const auto it = live.find(static_cast<const Library*>(handle));
        check(it != live.end());
        live.erase(it);
    }
    SearchHandle FindFirst(const std::string& pattern, std::uint32_t, std::string* name) override {
        check(pattern == "F/*.DLL");
        next = 0;
        if (libraries.empty()) return nullptr;
        *name = libraries[0].name;
        return this;
    }
    bool FindNext(SearchHandle, std::string* name) override {
        if (++next >= libraries.size()) return false;
        *name = libraries[next].name;
        return true;
    }
    void FindClose(SearchHandle) override {}

    std::multiset<const Library*> live;
    bool scanning = true;
    std::size_t next = 0;
};

// The extensions a list registers, as the catalogue takes them: upper case,
// without surrounding blanks.
std::vector<std::string> ListedExtensions(const Library& library) {
    std::vector<std::string> extensions;
    if (library.nullList) return extensions;
    for (const char* at = library.list.c_str(); *at != '\0'; at += std::string_view(at).size() + 1) {
        std::string ext = platform::AnsiUpper(std::string_view(at));
        const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
        while (!ext.empty() && blank(ext.back())) ext.pop_back();
        ext.erase(0, std::find_if_not(ext.begin(), ext.end(), blank) - ext.begin());
        extensions.push_back("." + ext);
    }
    return extensions;
}

bool Offers(const Library& library) {
    return !library.failsAtScan && library.lacks != LacksExtensions && library.lacks != LacksCreate &&
           library.lacks != LacksRead && library.lacks != LacksClose;
}

bool Loads(const Library& library) {
    const int lacks = library.losesExportLater ? library.lostLater : library.lacks;
    return !library.failsLater && (lacks == LacksNothing || lacks == LacksCreateAs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::uint8_t flags = data[0];
    std::size_t at = 1;
    libraries.clear();
    libraries.reserve(8);
    for (int i = 0; i <= flags % 8 && at + 2 <= size; ++i) {
        Library library;
        const std::uint8_t behaviour = data[at];
        library.name = i == 0 ? "fuzz.dll" : "lib" + std::to_string(i) + ".dll";
        library.failsAtScan = behaviour & 1;
        library.failsLater = behaviour & 2;
        library.nullList = behaviour & 4;
        library.losesExportLater = behaviour & 8;
        library.lacks = (behaviour >> 4) % 6;
        library.lostLater = 1 + (behaviour >> 6);  // one of the four the conversion needs
        const std::size_t listSize = std::min<std::size_t>(data[at + 1], size - at - 2);
        library.list.assign(input.substr(at + 2, listSize));
        library.list.push_back('\0');  // c_str() adds the second zero
        at += 2 + listSize;
        libraries.push_back(std::move(library));
    }

    FuzzLibraries system;
    // What each library offers, read as a host that asks for either reading.
    const bool unicode = flags & 8;
    for (const Library& library : libraries) {
        std::size_t visits = 0;
        const peeler::LibraryOffer offer = peeler::ReadLibraryOffer(
            system, "F/" + library.name, unicode,
            [&](const peeler::LibraryOffer&, const std::string&) { ++visits; });
        const bool loaded = !library.failsAtScan;
        const bool stream = library.lacks != LacksRead && library.lacks != LacksClose;
        check(offer.fourExports == (loaded && Offers(library)));
        check(offer.unicodeReading == (loaded && unicode && library.lacks != LacksExtensions &&
                                       stream && library.lacks != LacksCreateAs));
        const bool read = offer.fourExports || offer.unicodeReading;
        check(visits == (read ? ListedExtensions(library).size() : 0));
        check(system.live.empty());
    }

    // The first library registered for each extension.
    std::map<std::string, const Library*> first;
    for (const Library& library : libraries) {
        if (!Offers(library)) continue;
        for (const std::string& ext : ListedExtensions(library)) first.emplace(ext, &library);
    }

    std::size_t heldBack = 0;
    {
        peeler::Filters catalogue(system, "F/");
        catalogue.ScanFilters("F/*.DLL");
        check(system.live.empty());
        system.scanning = false;
        std::vector<peeler::FilterElemType*> held;
        bool swept = false;  // the sweep forgets every extension
        std::string_view names = input.substr(at);
        while (!names.empty()) {
            const std::size_t end = names.find('\n');
            const std::string_view name = names.substr(0, end);
            names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
            const std::string key = platform::AnsiUpper(peeler::FileExtension(name));
            const int heldBefore = static_cast<int>(std::count_if(
                catalogue.LoadedFilters, catalogue.LoadedFilters + catalogue.LoadedCount,
                [](const peeler::FilterElemType* e) { return e->UseCount > 0; }));
            const bool wasLoaded = std::any_of(
                catalogue.LoadedFilters, catalogue.LoadedFilters + catalogue.LoadedCount,
                [&key](const peeler::FilterElemType* e) { return e->Extension == key; });

            peeler::FilterElemType* element = catalogue.FindFilterElem(name);
            check(element != nullptr && element->ReadFilteredStream != nullptr &&
                  element->CreateFilteredStream != nullptr && element->CloseFilteredStream != nullptr);
            const auto found = first.find(key);
            if (swept) {
                check(element == &catalogue.PassThroughElem);
            } else if (element == &catalogue.PassThroughElem) {
                // Only when nothing can take the name.
                check(found == first.end() || !Loads(*found->second) ||
                      (!wasLoaded && heldBefore == peeler::MaxLoadedFilters));
            } else {
                check(found != first.end() && element->Extension == key &&
                      element->LibraryPath == "F/" + found->second->name &&
                      element->LibraryHandle == found->second &&
                      std::count(catalogue.LoadedFilters,
                                 catalogue.LoadedFilters + catalogue.LoadedCount, element) == 1);
            }
            if (element->LibraryPath.empty() || name.size() % 3 == 0) {
                catalogue.ReleaseFilterElem(element);
            } else {
                held.push_back(element);
            }
            check(catalogue.LoadedCount >= 0 && catalogue.LoadedCount <= peeler::MaxLoadedFilters);
            check(system.live.size() == static_cast<std::size_t>(catalogue.LoadedCount));
            platform::SplitCommandTail(name);
            if (flags & 32 && name.size() % 7 == 1) {
                // Everything nobody holds goes; what is held stays loaded.
                catalogue.FreeUnusedFilters();
                swept = true;
                for (int i = 0; i < catalogue.LoadedCount; ++i) {
                    check(catalogue.LoadedFilters[i]->UseCount > 0);
                }
            }
        }
        std::set<const peeler::FilterElemType*> distinct(held.begin(), held.end());
        heldBack = distinct.size();
        catalogue.Shutdown();
        check(catalogue.FilterList.empty() && catalogue.LoadedCount <= static_cast<int>(heldBack));
        check(system.live.size() == static_cast<std::size_t>(catalogue.LoadedCount));
        if (flags & 16) catalogue.Shutdown();  // a second one changes nothing
    }
    // The held elements' libraries stay loaded after the catalogue is gone.
    check(system.live.size() <= heldBack);
    platform::SplitCommandTail(input);
    return 0;
}
