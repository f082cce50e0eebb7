/*
 * Builds a table of file types, one entry for each extension, from the plug-ins in a folder and
 * two built-in FidoNet types, and loads plug-in libraries on demand. The constructor fills the
 * table and the fallback list, and neither changes afterwards, so pointers from Find and Fallback
 * stay valid as long as the registry. A caller finds a type by file name, then passes it to Load
 * for its entry points. Loaded libraries are shared by path and released in the destructor, so the
 * LibrarySystem must outlive the registry.
 */
#include "viewer/type_registry.h"

#include <algorithm>

#include "platform/platform.h"
#include "viewer/charsets.h"

namespace viewer {
namespace {

// Matched against the whole upper-case extension. An extension not in the table keeps Sniff::None
// and the default set.
struct DocumentGuess {
    std::string_view extension;  // upper case, with its dot
    Sniff sniff;
    std::string_view charset;
};

// The single-byte text of the bundled filters; any other plug-in's is read
// as DocumentDefaultCharset.
constexpr DocumentGuess DocumentGuesses[] = {
    {".RTF", Sniff::Rtf, DocumentDefaultCharset},
    {".HTM", Sniff::Html, DocumentDefaultCharset},
    {".HTML", Sniff::Html, DocumentDefaultCharset},
    {".WPD", Sniff::None, WordPerfectCharset},
};

// The FidoNet types, served by the printers when no plug-in announces them.
constexpr struct {
    std::string_view extension;
    Handler handler;
} FidoNetTypes[] = {
    {".MSG", Handler::StoredMessage},
    {".PKT", Handler::Packet},
};

}  // namespace

TypeRegistry::TypeRegistry(peeler::LibrarySystem& system, const std::string& folder)
    : system(system) {
    // No folder (the program's own path is unknown): no plug-in at all, and
    // never the current folder's.
    if (!folder.empty()) ScanFolder(folder);
    // Must follow ScanFolder, as Find can only see the plug-in types already in the table.
    for (const auto& fidonet : FidoNetTypes) {
        if (Find(std::string(fidonet.extension)) != nullptr) continue;
        FileType type;
        type.extension = std::string(fidonet.extension);
        type.handler = fidonet.handler;
        type.charset = FidoNetDefaultCharset;
        types.push_back(std::move(type));
    }
}

// The inner callback runs for each extension a library announces, so one library can add several
// types with the same path and readings.
void TypeRegistry::ScanFolder(const std::string& folder) {
    peeler::ForEachLibrary(system, folder + "*.DLL", [&](const std::string& name) {
        const std::string path = folder + name;
        peeler::ReadLibraryOffer(system, path, true, [&](const peeler::LibraryOffer& offer,
                                                         const std::string& ext) {
            FileType type;
            type.extension = platform::AnsiUpper("." + ext);
            type.libraryPath = path;
            type.codePageReading = offer.fourExports;
            type.unicodeReading = offer.unicodeReading;
            type.charset = DocumentDefaultCharset;
            for (const DocumentGuess& guess : DocumentGuesses) {
                if (guess.extension == type.extension) {
                    type.sniff = guess.sniff;
                    type.charset = guess.charset;
                }
            }
            auto same = std::find_if(types.begin(), types.end(), [&](const FileType& known) {
                return known.extension == type.extension;
            });
            if (same == types.end()) {
                types.push_back(std::move(type));
                return;
            }
            // After the swap, type holds the displaced plug-in, which may become the fallback. If
            // A offers only single-byte text and B only UTF-8, B serves and A is the fallback in
            // either folder order. If B offers both readings, A is dropped.
            if (type.unicodeReading && !same->unicodeReading) std::swap(*same, type);
            // What does not serve may stand in for a UTF-8-only plug-in.
            const bool needed = !same->codePageReading && type.codePageReading &&
                                std::none_of(fallbacks.begin(), fallbacks.end(),
                                             [&](const FileType& f) {
                                                 return f.extension == type.extension;
                                             });
            if (needed) fallbacks.push_back(std::move(type));
        });
    });
}

TypeRegistry::~TypeRegistry() {
    // Pointers given out by Load are invalid from here on.
    for (const auto& entry : loaded) system.Unload(entry->library);
}

const FileType* TypeRegistry::Find(std::string_view fileName) const {
    const std::string key = platform::AnsiUpper(peeler::FileExtension(fileName));
    // A name without an extension, such as README, has no type.
    if (key.empty()) return nullptr;
    for (const FileType& type : types) {
        if (type.extension == key) return &type;
    }
    return nullptr;
}

const FileType* TypeRegistry::Fallback(const FileType& type) const {
    // A fallback has the single-byte reading itself, so asking for the fallback of a fallback
    // gives null and a caller cannot go round in circles.
    if (type.codePageReading) return nullptr;
    for (const FileType& f : fallbacks) {
        if (f.extension == type.extension) return &f;
    }
    return nullptr;
}

// Types of one library share a single load, and element.Extension stays that of the type that
// loaded it first. A failure is not remembered, so the next call tries again.
const LoadedPlugin* TypeRegistry::Load(const FileType& type) {
    for (const auto& entry : loaded) {
        if (entry->path == type.libraryPath) return &entry->plugin;
    }
    auto entry = std::make_unique<Loaded>();
    entry->path = type.libraryPath;
    entry->library = system.Load(type.libraryPath);
    if (entry->library == nullptr) return nullptr;
    auto find = [&](const char* name) { return system.FindExport(entry->library, name); };
    peeler::FilterElemType& element = entry->plugin.element;
    element.Extension = type.extension;
    element.LibraryPath = type.libraryPath;
    element.LibraryHandle = entry->library;
    element.GetFilterExtensions =
        reinterpret_cast<lexivo::GetFilterExtensionsProc>(find(lexivo::GetFilterExtensionsName));
    element.CreateFilteredStream =
        reinterpret_cast<lexivo::CreateFilteredStreamProc>(find(lexivo::CreateFilteredStreamName));
    element.ReadFilteredStream =
        reinterpret_cast<lexivo::ReadFilteredStreamProc>(find(lexivo::ReadFilteredStreamName));
    element.CloseFilteredStream =
        reinterpret_cast<lexivo::CloseFilteredStreamProc>(find(lexivo::CloseFilteredStreamName));
    entry->plugin.createAs = reinterpret_cast<lexivo::CreateFilteredStreamAsProc>(
        find(lexivo::CreateFilteredStreamAsName));
    // What is required depends on the readings found in the scan: a plug-in with only the UTF-8
    // reading may lack CreateFilteredStream, but then needs CreateFilteredStreamAs.
    const bool complete =
        element.GetFilterExtensions != nullptr && element.ReadFilteredStream != nullptr &&
        element.CloseFilteredStream != nullptr &&
        (!type.codePageReading || element.CreateFilteredStream != nullptr) &&
        (!type.unicodeReading || entry->plugin.createAs != nullptr);
    if (!complete) {
        // The entry is not yet in loaded, so the destructor would not release this library.
        system.Unload(entry->library);
        return nullptr;
    }
    loaded.push_back(std::move(entry));
    // The entries are held by pointer, so this address survives later growth of the vector.
    return &loaded.back()->plugin;
}

std::vector<std::string> McExtensions(const TypeRegistry& registry) {
    std::vector<std::string> extensions;
    for (const FileType& type : registry.Types()) {
        std::string name;
        bool usable = true;
        // Each extension begins with its dot, so substr(1) cannot throw; a bare dot gives an empty
        // name and is left out below. ".C++" becomes "c++", while an extension with a space or a
        // letter outside ASCII is dropped.
        for (char c : std::string_view(type.extension).substr(1)) {
            usable = usable && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                                c == '-' || c == '+');
            name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        }
        if (usable && !name.empty()) extensions.push_back(name);
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}

}  // namespace viewer
