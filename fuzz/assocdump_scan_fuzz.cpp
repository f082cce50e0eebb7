// The association scan over a registry tree that the input builds from a
// small vocabulary of class names, extension keys, value names and commands:
// the extension file must be the same byte for byte whether the classes are
// found through the program's index of the class list or by the plain
// search, from the top of the list, that the scan is defined by.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "assocdump/associations.h"
#include "assocdump/testing/memory_registry.h"
#include "assocdump/testing/reference_search.h"
#include "scratch_folder.h"

namespace {

const char* const classNames[] = {"txtfile", "LexA", "lexa", "LEXB", "Lexc", "a", "Lex.D", ""};
const char* const extensionKeys[] = {".lxa", ".LXA", ".lxb", ".x", ".lxc", "lx", ".lxabcdefg", "."};
const char* const valueNames[] = {"", "", "a", "B", "Content Type", "b"};
const char* const programs[] = {
    "C:\\LEXIVO\\VIEWER.EXE %1",
    "\"C:\\Program Files\\Lexivo Viewer\\view.exe\" \"%1\"",
    "C:\\LEXIVO\\viewer.Exe",
    "c:\\missing.exe /x",
    "C:\\LEXIVO\\VIEWER.EXE.exe",
    "rundll32.exe shell32.dll",
    "",
    "C:\\lexivo\\viewer.exe",
};

template <typename T, std::size_t N>
const T& pick(const T (&table)[N], std::uint8_t byte) {
    return table[byte % N];
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4 * 200) return 0;
    const int mode = data[0] & 1;
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    registry.AddKey("Software\\Classes");
    files.AddFile("C:\\lexivo\\viewer.exe");
    files.AddFile("C:\\Program Files\\Lexivo Viewer\\view.exe", "C:\\PROGRA~1\\LEXIVO~1\\view.exe");
    files.AddFileWithoutShortForm("C:\\LEXIVO\\VIEWER.EXE.exe");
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
    const std::string indexed = lexivo::fuzz::scratchFolder() + "/indexed.ext",
                      literal = lexivo::fuzz::scratchFolder() + "/literal.ext";
    std::string before;
    if (mode == 1) {
        // Added to a file that already holds a line.
        before = ";earlier\r\nold   {C:\\OLD.EXE !.!}\r\n";
        std::ofstream(indexed, std::ios::binary) << before;
        std::ofstream(literal, std::ios::binary) << before;
    }
    try {
        assocdump_test::ExportWith(assocdump_test::ExtensionSearch::Indexed, registry, files,
                                   indexed, mode);
        assocdump_test::ExportWith(assocdump_test::ExtensionSearch::Literal, registry, files,
                                   literal, mode);
    } catch (const assocdump::ExportError&) {
        std::abort();  // nothing here can fail to be written
    }
    const std::string a = readAll(indexed), b = readAll(literal);
    if (a != b || a.compare(0, before.size(), before) != 0) std::abort();
    return 0;
}
