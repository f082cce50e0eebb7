// The types lexivo-view shows, each decided once from a file's extension: a
// plug-in's document type, read through the plug-in's UTF-8 reading when it
// offers one and otherwise through its single-byte text and a guess of the
// character set, or a FidoNet type printed by notedump's or parceldump's
// printer.
//
// The plug-ins are found as peeler's catalogue finds them (the same folder,
// the same "*.DLL" search, the same reading of each extension list), but the
// registry also takes a plug-in that offers only the UTF-8 reading, which
// the catalogue passes over. Of the plug-ins that announce one extension,
// the first one with the UTF-8 reading serves, else the first one found;
// where the one that serves has only the UTF-8 reading, the first found
// with the single-byte reading is kept as its fallback, for a file that
// the first refuses or that cannot be read the way it needs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filters/api/filter_api.h"
#include "peeler/filters.h"

namespace viewer {

enum class Handler { Document, StoredMessage, Packet };

// Where a document's single-byte text names its character set.
enum class Sniff { None, Rtf, Html };

struct FileType {
    std::string extension;  // upper case, with its dot
    Handler handler = Handler::Document;
    // Documents: the plug-in and the readings it offers.
    std::string libraryPath;
    bool codePageReading = false;  // CreateFilteredStream: the document's own code page
    bool unicodeReading = false;   // CreateFilteredStreamAs: UTF-8
    // The guess for single-byte text: where the document names its set, and
    // the set when it names none (for FidoNet, when a message names none).
    Sniff sniff = Sniff::None;
    std::string_view charset;
};

// The entry points of a loaded plug-in.
struct LoadedPlugin {
    // Read and Close always; Create when the plug-in has the single-byte
    // reading.
    peeler::FilterElemType element;
    lexivo::CreateFilteredStreamAsProc createAs = nullptr;
};

class TypeRegistry {
  public:
    // folder ends with its separator; empty, no plug-in is taken.
    TypeRegistry(peeler::LibrarySystem& system, const std::string& folder);
    // Unloads every plug-in it loaded.
    ~TypeRegistry();
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // The type of a file by its extension, taken as the catalogue takes it;
    // null when no type has it.
    const FileType* Find(std::string_view fileName) const;

    // The plug-in of a document type, loaded at its first use and kept
    // loaded; null when it cannot be loaded or now lacks an export.
    const LoadedPlugin* Load(const FileType& type);

    const std::vector<FileType>& Types() const { return types; }

    // Another plug-in for the type's extension with the single-byte
    // reading, where the type's plug-in offers only the UTF-8 one; else null.
    const FileType* Fallback(const FileType& type) const;

  private:
    void ScanFolder(const std::string& folder);

    struct Loaded {
        std::string path;
        platform::LibraryHandle library = nullptr;
        LoadedPlugin plugin;
    };

    peeler::LibrarySystem& system;
    std::vector<FileType> types;
    std::vector<FileType> fallbacks;  // at most one an extension
    std::vector<std::unique_ptr<Loaded>> loaded;
};

// The extensions of the types, lower case without dot, sorted, each once;
// those that mc's Shell key could not name plainly are left out.
std::vector<std::string> McExtensions(const TypeRegistry& registry);

}  // namespace viewer
