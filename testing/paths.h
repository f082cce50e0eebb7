// Where the tests find what the build made and what the source tree holds.
//
// Built programs are found from the running test program, which the build
// puts in tests/ of its build tree, beside bin/: the paths use the separators
// of the platform, and hold however the build tree is reached (under Wine
// through its drive letters). Files of the source tree (test data, expected
// texts) are found under the source folder the build was configured from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lexivo::test {

// The folder of the running test program, with its separator.
std::string TestProgramFolder();

// A program of the build, by its file name as the build names it
// ("peeler.exe" on Windows): bin/ of the build tree.
std::string BuiltProgram(const std::string& fileName);

// A text-filter plug-in of the product as the build makes it: bin/Filters/.
std::string BuiltFilter(const std::string& name);

// A plug-in of bin/Filters as the build lists it (plugins.txt at the top of
// the build tree, from the filters' lexivo_filter_contract).
struct BuiltPluginRow {
    std::string name;                     // bin/Filters/<name>.dll
    std::string sample;                   // in samples/
    std::uint32_t closeWithoutConversion;  // CloseFilteredStream on a record with none open
    std::vector<std::string> extensions;  // as GetFilterExtensions lists them
};

// Every plug-in of the build; empty when the list cannot be read.
std::vector<BuiltPluginRow> BuiltPlugins();

// A file of the source tree, by its path from the root with slashes
// ("fidonet/parceldump/testdata/crashwrite_echomail.pkt").
std::string SourcePath(const std::string& relative);

// The whole of a file of the source tree: the input of a test, or the text
// it must give (a golden file). A file that cannot be read fails the test.
std::string ReadSourceFile(const std::string& relative);

}  // namespace lexivo::test
