// The association scan over a registry tree that the input builds from a
// small vocabulary of class names, extension keys, value names and commands:
// the extension file must be the same byte for byte whether the classes are
// found through the program's index of the class list or by the plain
// search, from the top of the list, that the scan is defined by. The first
// byte also picks how the file is written: anew, added to a file that holds
// a line, added to a file that is missing or to a pipe, in a mode that does
// not exist, in a missing folder, or onto a full device; a failure must be
// the same for both searches, and come exactly where the file cannot be
// made or written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "assocdump/associations.h"
#include "assocdump/testing/memory_registry.h"
#include "assocdump/testing/reference_search.h"
#include "scratch_folder.h"

namespace {

const char* const classNames[] = {"txtfile", "LexA", "lexa", "LEXB", "Lexc", "a", "Lex.D", ""};
const char* const extensionKeys[] = {".lxa", ".LXA", ".lxb", ".x", ".lxc", "lx", ".lxabcdefg", "."};
const char* const valueNames[] = {"", "", "a", "B", "Content Type", "b"};
const std::string programs[] = {
    "C:\\LEXIVO\\VIEWER.EXE %1",
    "\"C:\\Program Files\\Lexivo Viewer\\view.exe\" \"%1\"",
    "C:\\LEXIVO\\viewer.Exe",
    "c:\\missing.exe /x",
    "C:\\LEXIVO\\VIEWER.EXE.exe",
    "rundll32.exe shell32.dll",
    "",
    "C:\\lexivo\\viewer.exe",
    // A path too long to take, one whose short form is empty, one whose short
    // form is too long.
    "C:\\LONG\\" + std::string(250, 'x') + "\\a.exe /p",
    "C:\\EMPTY\\SHORT.EXE %1",
    "\"C:\\DEEP\\" + std::string(200, 'd') + ".exe\" %1",
};

const std::string deep = "C:\\DEEP\\" + std::string(200, 'd') + ".exe";

// The files of the vocabulary; one of them gives an empty short form.
class Files final : public assocdump::FileView {
  public:
    Files() {
        files_.AddFile("C:\\lexivo\\viewer.exe");
        files_.AddFile("C:\\Program Files\\Lexivo Viewer\\view.exe", "C:\\PROGRA~1\\LEXIVO~1\\view.exe");
        files_.AddFileWithoutShortForm("C:\\LEXIVO\\VIEWER.EXE.exe");
        files_.AddFile("C:\\LONG\\" + std::string(250, 'x') + "\\a.exe");
        files_.AddFile("C:\\EMPTY\\SHORT.EXE");
        files_.AddFile(deep, "C:\\DEEP\\" + std::string(260, 'D') + ".EXE");
    }
    bool FileExists(const std::string& path) override { return files_.FileExists(path); }
    bool ShortPath(const std::string& longPath, std::string* shortPath) override {
        if (longPath == "C:\\EMPTY\\SHORT.EXE") {
            shortPath->clear();
            return true;
        }
        return files_.ShortPath(longPath, shortPath);
    }

  private:
    assocdump::MemoryFiles files_;
};

template <typename T, std::size_t N>
const T& pick(const T (&table)[N], std::uint8_t byte) {
    return table[byte % N];
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How the extension file is written.
enum class Writing { Anew, Added, AddedToMissing, UnknownMode, FullDevice, MissingFolder, Pipe };

// The file both searches wrote, or the failure both reported.
struct Result {
    std::string text;
    std::string failure;
    bool operator==(const Result& other) const {
        return text == other.text && failure == other.failure;
    }
};

Result exportWith(assocdump_test::ExtensionSearch search, assocdump::RegistryView& registry,
                  assocdump::FileView& files, const std::string& path, int mode,
                  const std::string& before, bool scratch) {
    Result result;
    // Only a file of the scratch folder is made afresh (never the device).
    if (scratch) {
        std::filesystem::remove(path);
        if (!before.empty()) std::ofstream(path, std::ios::binary) << before;
    }
    try {
        assocdump_test::ExportWith(search, registry, files, path, mode);
    } catch (const assocdump::ExportError& error) {
        // The same words for both, whichever file each was writing.
        result.failure = error.what();
        const std::size_t name = result.failure.find(path);
        if (name != std::string::npos) result.failure.replace(name, path.size(), "FILE");
    }
    if (scratch) result.text = readAll(path);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4 * 200) return 0;
    const Writing writing = static_cast<Writing>(data[0] % 8 < 7 ? data[0] % 8 : data[0] % 2);
    assocdump::MemoryRegistry registry;
    Files files;
    // Without the class list when the input sets no value.
    if ((data[0] & 8) == 0) registry.AddKey("Software\\Classes");
    const std::string classes = "Software\\Classes\\";
    // Four bytes a value: what it is, where, its name, its data.
    for (std::size_t at = 1; at + 4 <= size; at += 4) {
        const std::uint8_t what = data[at], where = data[at + 1], name = data[at + 2],
                           with = data[at + 3];
        std::string key;
        switch (where % 3) {
        case 0: key = pick(extensionKeys, where / 3); break;
        case 1: key = std::string(pick(classNames, where / 3)) + "\\shell\\Open\\Command"; break;
        default: key = std::string(pick(classNames, where / 3)) + "\\shell\\open\\command"; break;
        }
        const std::string valueName = pick(valueNames, name);
        switch (what % 4) {
        case 0: registry.SetString(classes + key, valueName, pick(classNames, with)); break;
        case 1: registry.SetString(classes + key, valueName, pick(programs, with)); break;
        case 2: registry.SetOther(classes + key, valueName); break;
        default: registry.SetEmpty(classes + key, valueName); break;
        }
    }
    if (data[0] & 64) {
        // Many classes with long commands: more lines than a write buffer holds.
        for (int i = 0; i < 18; ++i) {
            const std::string name = "Bulk" + std::to_string(i);
            registry.SetString(classes + ".b" + std::to_string(i), "", name);
            registry.SetString(classes + name + "\\shell\\open\\command", "", programs[10]);
        }
    }
    const std::string indexed = lexivo::fuzz::scratchFolder() + "/indexed.ext",
                      literal = lexivo::fuzz::scratchFolder() + "/literal.ext";
    using assocdump_test::ExtensionSearch;
    const std::string before =
        writing == Writing::Added ? ";earlier\r\nold   {C:\\OLD.EXE !.!}\r\n" : "";
    const int mode = writing == Writing::Added || writing == Writing::AddedToMissing
                         ? assocdump::WriteModeAdd
                     : writing == Writing::UnknownMode ? 2 + data[0] / 16
                                                      : assocdump::WriteModeRewrite;
    static const bool fullDevice = std::filesystem::is_character_file("/dev/full");
    if (writing == Writing::FullDevice && fullDevice) {
        // Both fail alike, and exactly when there is a line to write.
        const Result a = exportWith(ExtensionSearch::Indexed, registry, files, "/dev/full", mode, "", false);
        const Result b = exportWith(ExtensionSearch::Literal, registry, files, "/dev/full", mode, "", false);
        const Result text = exportWith(ExtensionSearch::Literal, registry, files, literal, mode, "", true);
        if (!(a == b) || !text.failure.empty()) std::abort();
        if (a.failure.empty() != text.text.empty()) std::abort();
        if (!a.failure.empty() && a.failure.rfind("Cannot write \"FILE\"", 0) != 0) std::abort();
        return 0;
    }
    static const std::string pipe = [] {
        const std::string path = lexivo::fuzz::scratchFolder() + "/pipe.ext";
        return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
    }();
    if (writing == Writing::Pipe && !pipe.empty()) {
        // A pipe opens but cannot be moved to its end to add to it.
        const Result a = exportWith(ExtensionSearch::Indexed, registry, files, pipe, assocdump::WriteModeAdd, "", false);
        const Result b = exportWith(ExtensionSearch::Literal, registry, files, pipe, assocdump::WriteModeAdd, "", false);
        if (!(a == b) || a.failure.rfind("Cannot open for appending \"FILE\"", 0) != 0) std::abort();
        return 0;
    }
    if (writing == Writing::MissingFolder) {
        const std::string nowhere = lexivo::fuzz::scratchFolder() + "/missing/f.ext";
        const Result a = exportWith(ExtensionSearch::Indexed, registry, files, nowhere, mode, "", false);
        const Result b = exportWith(ExtensionSearch::Literal, registry, files, nowhere, mode, "", false);
        if (!(a == b) || a.failure.rfind("Cannot create \"FILE\"", 0) != 0) std::abort();
        return 0;
    }
    const Result a = exportWith(ExtensionSearch::Indexed, registry, files, indexed, mode, before, true);
    const Result b = exportWith(ExtensionSearch::Literal, registry, files, literal, mode, before, true);
    if (!(a == b)) std::abort();
    switch (writing) {
    case Writing::AddedToMissing:
        // Nothing is made where there was no file.
        if (a.failure.rfind("Cannot open for appending", 0) != 0 || !a.text.empty() ||
            std::filesystem::exists(indexed)) {
            std::abort();
        }
        break;
    case Writing::UnknownMode:
        if (a.failure != "Unknown write mode " + std::to_string(mode) || std::filesystem::exists(indexed)) {
            std::abort();
        }
        break;
    default:
        // Nothing here can fail to be written; what was there stays first.
        if (!a.failure.empty() || a.text.compare(0, before.size(), before) != 0) std::abort();
        break;
    }
    return 0;
}
