// Feeds the Filters catalogue an extension list and source names taken from
// the input, through a pretend library folder, and splits the input as a
// command tail. Input: one byte n, n bytes of extension list (the rest of
// the list's ending zeros are added), then source names separated by '\n'.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "peeler/filters.h"
#include "platform/command_args.h"

namespace {

std::string List;

const char* LEXIVO_CALL FuzzExtensions() { return List.c_str(); }
lexivo::ResultCode LEXIVO_CALL FuzzCall(lexivo::FilteredStream*) { return 0; }

class FuzzLibraries final : public peeler::LibrarySystem {
  public:
    platform::LibraryHandle Load(const std::string&) override {
        ++loaded;
        return this;
    }
    void* FindExport(platform::LibraryHandle, const char* name) override {
        if (std::string_view(name) == lexivo::GetFilterExtensionsName) {
            return reinterpret_cast<void*>(FuzzExtensions);
        }
        return reinterpret_cast<void*>(FuzzCall);
    }
    void Unload(platform::LibraryHandle) override { --loaded; }
    SearchHandle FindFirst(const std::string&, std::uint32_t, std::string* name) override {
        *name = "fuzz.dll";
        return this;
    }
    bool FindNext(SearchHandle, std::string* name) override {
        // Two libraries with the same list.
        if (++next > 1) return false;
        *name = "twin.dll";
        return true;
    }
    void FindClose(SearchHandle) override {}
    int loaded = 0;
    int next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t listSize = std::min<std::size_t>(data[0], size - 1);
    List.assign(input.substr(1, listSize));
    List.push_back('\0');  // c_str() adds the second zero

    FuzzLibraries libraries;
    {
        peeler::Filters catalogue(libraries, "F/");
        catalogue.ScanFilters("F/*.DLL");
        if (libraries.loaded != 0) __builtin_trap();
        std::string_view names = input.substr(1 + listSize);
        while (!names.empty()) {
            std::size_t end = names.find('\n');
            std::string_view name = names.substr(0, end);
            peeler::FilterElemType* element = catalogue.FindFilterElem(name);
            if (element == nullptr || element->ReadFilteredStream == nullptr) __builtin_trap();
            if (element->Extension.size() > 0 && name.size() % 3 == 0) {
                catalogue.ReleaseFilterElem(element);
            }
            platform::SplitCommandTail(name);
            names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
        }
        if (catalogue.LoadedCount < 0 || catalogue.LoadedCount > peeler::MaxLoadedFilters) {
            __builtin_trap();
        }
    }
    platform::SplitCommandTail(input);
    return 0;
}
