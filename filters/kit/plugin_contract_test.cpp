// The contract every text-filter plug-in of bin/Filters keeps, checked on
// the built libraries loaded by path the way the conversion host loads them:
// the four exports found by their names, the bytes of the extension list, a
// bundled sample converted to its expected text whatever the output room and
// the input block sizes, and no conversion on a zeroed record.
//
// One row per plug-in; a plug-in the build makes without a row here fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "filters/kit/memory_host.h"
#include "platform/platform.h"

namespace {

using lexivo::ResultCode;
using lexivo::testkit::Conversion;
using lexivo::testkit::FilterEntryPoints;
using lexivo::testkit::MemoryHost;

// One row drives a run of each parameterised test below. The name serves as library file name and
// as test name suffix, so it must be unique and made of letters, digits and underscores, as
// GoogleTest requires.
struct PluginCase {
    const char* name;           // bin/Filters/<name>.dll
    std::string extensionList;  // up to the empty string that ends it
    const char* sample;         // in samples/; its text in filters/kit/testdata/
    ResultCode closeZeroed;     // what CloseFilteredStream gives on a zeroed record
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PluginCase; without it a failure would print the row as raw bytes.
void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.name; }

// The lengths are given because a plain literal would end at its first zero byte. "HTM\0HTML\0\0"
// counts 3 + 1 + 4 + 1 + 1 = 10: each entry with its terminator, then the empty string.
const PluginCase plugins[] = {
    {"bracesieve", std::string("RTF\0\0", 5), "lighthouse-log.rtf", 0},
    {"tagsieve", std::string("HTM\0HTML\0\0", 10), "tagsieve-pandoc-page.html", 87},
    {"codesieve", std::string("WPD\0\0", 5), "dutch-letter.wpd", 87},
};

// Splits the build's list at commas without trimming, so "a,b" gives two names and an empty list
// gives none, which the row check rejects.
std::vector<std::string> builtPlugins() {
    std::vector<std::string> names;
    std::stringstream list(LEXIVO_BUILT_PLUGINS);
    for (std::string name; std::getline(list, name, ',');) {
        names.push_back(name);
    }
    return names;
}

// Binary mode keeps line ends as stored, since texts are compared byte for byte. A file that
// cannot be opened records a failure and gives an empty string; the check is not fatal because
// ASSERT macros need a function returning void.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sampleBytes(const PluginCase& c) {
    return readFile(std::string(LEXIVO_SOURCE_DIR) + "/samples/" + c.sample);
}

// Only the last extension is replaced: "lighthouse-log.rtf" leads to "lighthouse-log.txt". Two
// samples differing only in extension would share one expected text.
std::string expectedText(const PluginCase& c) {
    const std::string sample = c.sample;
    return readFile(std::string(LEXIVO_SOURCE_DIR) + "/filters/kit/testdata/" +
                    sample.substr(0, sample.rfind('.')) + ".txt");
}

// A plug-in loaded by its full path for the length of one test.
class LoadedPlugin {
  public:
    // Cannot fail the test itself: entry points that are not set stay null, and each test must
    // assert complete() before it calls any.
    explicit LoadedPlugin(const char* name)
        : path_(std::string(LEXIVO_BINARY_DIR) + "/bin/Filters/" + name + ".dll"),
          library_(platform::LoadLibraryByPath(path_)) {
        if (library_ != nullptr) {
            entry_.extensions = reinterpret_cast<lexivo::GetFilterExtensionsProc>(
                platform::FindExport(library_, lexivo::GetFilterExtensionsName));
            entry_.create = reinterpret_cast<lexivo::CreateFilteredStreamProc>(
                platform::FindExport(library_, lexivo::CreateFilteredStreamName));
            entry_.read = reinterpret_cast<lexivo::ReadFilteredStreamProc>(
                platform::FindExport(library_, lexivo::ReadFilteredStreamName));
            entry_.close = reinterpret_cast<lexivo::CloseFilteredStreamProc>(
                platform::FindExport(library_, lexivo::CloseFilteredStreamName));
        }
    }
    // The entry points, and the extension list they return, are good only until here, so the
    // object must outlive every use of them.
    ~LoadedPlugin() {
        if (library_ != nullptr) {
            platform::UnloadLibrary(library_);
        }
    }
    // A copy would unload the same library twice.
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const std::string& path() const { return path_; }
    bool complete() const {
        return library_ != nullptr && entry_.extensions != nullptr && entry_.create != nullptr &&
               entry_.read != nullptr && entry_.close != nullptr;
    }
    const FilterEntryPoints& entry() const { return entry_; }

  private:
    // Must stay declared before library_, whose initialiser reads it: members are initialised in
    // declaration order.
    std::string path_;
    platform::LibraryHandle library_;
    FilterEntryPoints entry_{};
};

// Checks both directions. The parameterised tests run over rows only, so without the first loop a
// newly built plug-in would go untested unnoticed.
TEST(FilterContract, EveryBuiltPluginHasARow) {
    const std::vector<std::string> built = builtPlugins();
    EXPECT_FALSE(built.empty());
    for (const std::string& name : built) {
        EXPECT_TRUE(std::any_of(std::begin(plugins), std::end(plugins),
                                [&](const PluginCase& c) { return name == c.name; }))
            << name << " has no row in the contract table";
    }
    for (const PluginCase& c : plugins) {
        EXPECT_NE(std::find(built.begin(), built.end(), c.name), built.end())
            << c.name << " is not built";
    }
}

class Plugin : public ::testing::TestWithParam<PluginCase> {};

TEST_P(Plugin, ExportsTheFourEntryPointsAndItsExtensions) {
    const PluginCase& c = GetParam();
    LoadedPlugin plugin(c.name);
    ASSERT_TRUE(plugin.complete()) << plugin.path();
    const char* list = plugin.entry().extensions();
    ASSERT_NE(list, nullptr);
    // Compares by length, so the zero bytes between entries and the closing empty string are
    // checked too.
    EXPECT_EQ(std::string(list, c.extensionList.size()), c.extensionList);
}

TEST_P(Plugin, ConvertsItsSampleWhateverRoomAndBlockSizes) {
    const PluginCase& c = GetParam();
    LoadedPlugin plugin(c.name);
    ASSERT_TRUE(plugin.complete()) << plugin.path();
    const std::string sample = sampleBytes(c);
    const std::string expected = expectedText(c);
    ASSERT_FALSE(sample.empty());
    ASSERT_FALSE(expected.empty());

    // With {3, {64, 1}} each call has room for 3 bytes, while reads give at most 64, 1, 64, 1 and
    // so on. Room 65535 is one byte short of a block, so output and block boundaries drift apart.
    struct Split {
        std::uint32_t room;
        std::vector<std::uint32_t> readSizes;  // the first holds a file header
    } splits[] = {
        {lexivo::StreamBlockSize, {}}, {1, {}}, {7, {}}, {3, {64, 1}}, {4096, {64, 7, 300}},
        {65535, {100, 65535}},
    };
    // Each split gets a fresh host, but the library stays loaded, so anything one conversion left
    // behind in it could show in the next.
    for (const Split& split : splits) {
        MemoryHost host(sample);
        host.readSizes = split.readSizes;
        const Conversion result = lexivo::testkit::convert(plugin.entry(), host, {split.room});
        EXPECT_EQ(result.createResult, 0u) << "room " << split.room;
        EXPECT_EQ(result.readResult, 0u) << "room " << split.room;
        EXPECT_EQ(result.closeResult, 0u) << "room " << split.room;
        EXPECT_FALSE(result.contractBroken) << "room " << split.room;
        EXPECT_EQ(result.text, expected) << "room " << split.room;
        EXPECT_FALSE(host.endedEarly()) << "room " << split.room;
        EXPECT_EQ(host.badReadRequests, 0u) << "room " << split.room;
        EXPECT_EQ(host.record.FilterState, nullptr) << "room " << split.room;
    }
}

TEST_P(Plugin, ZeroedRecordHasNoConversion) {
    const PluginCase& c = GetParam();
    LoadedPlugin plugin(c.name);
    ASSERT_TRUE(plugin.complete()) << plugin.path();
    // The host sets only HostSource and the callbacks; create is never called, so the record has
    // no filter state.
    MemoryHost host("abc");
    std::uint8_t area[16];
    // Starts nonzero so that the check for 0 proves the failing read wrote it.
    std::uint32_t produced = 5;
    EXPECT_EQ(plugin.entry().read(host.stream(), area, sizeof area, &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(plugin.entry().close(host.stream()), c.closeZeroed);
    // The callbacks would work if called, so zero counts show that the plug-in refused before
    // touching the source.
    EXPECT_EQ(host.readCalls, 0u);
    EXPECT_EQ(host.sizeCalls, 0u);
    EXPECT_TRUE(host.seeks.empty());
}

INSTANTIATE_TEST_SUITE_P(Built, Plugin, ::testing::ValuesIn(plugins),
                         [](const ::testing::TestParamInfo<PluginCase>& info) {
                             // Names each run after its plug-in, as in
                             // Built/Plugin.ZeroedRecordHasNoConversion/tagsieve, instead of by
                             // row index.
                             return std::string(info.param.name);
                         });

}  // namespace
