/*
 * Builds paths from two anchors: the running program's folder, from which ".." leads to the top of
 * the build tree, and the source folder compiled in as LEXIVO_SOURCE_DIR. An unreadable file fails
 * the test in ReadSourceFile but only gives no rows in BuiltPlugins.
 */
#include "testing/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/platform.h"

namespace lexivo::test {

std::string TestProgramFolder() {
    std::string path = platform::ProgramPath();
    // Ends just past the last separator, so "/b/tests/run" gives "/b/tests/"; without a separator
    // the result is empty.
    std::size_t end = path.size();
    while (end > 0 && !platform::IsPathSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

std::string BuiltProgram(const std::string& fileName) {
    const char sep = platform::PathSeparator();
    return TestProgramFolder() + ".." + sep + "bin" + sep + fileName;
}

std::string BuiltFilter(const std::string& name) {
    const char sep = platform::PathSeparator();
    return BuiltProgram(std::string("Filters") + sep + name + ".dll");
}

std::vector<BuiltPluginRow> BuiltPlugins() {
    const char sep = platform::PathSeparator();
    std::ifstream in(std::filesystem::path(TestProgramFolder() + ".." + sep + "plugins.txt"));
    std::vector<BuiltPluginRow> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        BuiltPluginRow row;
        // Fields are split at blanks, so none may contain one; every word after the third is an
        // extension.
        fields >> row.name >> row.sample >> row.closeWithoutConversion;
        for (std::string extension; fields >> extension;) row.extensions.push_back(extension);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string SourcePath(const std::string& relative) {
    return std::string(LEXIVO_SOURCE_DIR) + "/" + relative;
}

std::string ReadSourceFile(const std::string& relative) {
    const std::string path = SourcePath(relative);
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    // EXPECT, because ASSERT's bare return does not compile in a function that returns a value.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace lexivo::test
