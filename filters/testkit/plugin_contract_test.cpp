// The contract every text-filter plug-in of bin/Filters keeps, checked on
// the built libraries loaded by path the way the conversion host loads them:
// the four exports found by their names, the bytes of the extension list, a
// bundled sample converted to its expected text whatever the output room and
// the input block sizes, and no conversion on a zeroed record.
//
// One row per plug-in, as the build lists them (lexivo_filter_contract in
// each filter's folder); a plug-in the build makes without a row fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "filters/testkit/loaded_plugin.h"
#include "filters/testkit/memory_host.h"
#include "platform/platform.h"
#include "testing/paths.h"

namespace {

using lexivo::ResultCode;
using lexivo::test::BuiltPluginRow;
using lexivo::testkit::Conversion;
using lexivo::testkit::FilterEntryPoints;
using lexivo::testkit::LoadedPlugin;
using lexivo::testkit::MemoryHost;

struct PluginCase {
    std::string name;           // bin/Filters/<name>.dll
    std::string extensionList;  // up to the empty string that ends it
    std::string sample;         // in samples/; its text in filters/testkit/testdata/
    ResultCode closeZeroed;     // what CloseFilteredStream gives on a zeroed record
};

void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.name; }

const std::vector<PluginCase>& plugins() {
    static const std::vector<PluginCase> cases = [] {
    std::vector<PluginCase> cases;
    for (const BuiltPluginRow& row : lexivo::test::BuiltPlugins()) {
        std::string list;
        for (const std::string& extension : row.extensions) {
            list += extension;
            list += '\0';
        }
        list += '\0';
        cases.push_back({row.name, list, row.sample, row.closeWithoutConversion});
    }
    return cases;
    }();
    return cases;
}

std::vector<std::string> builtPlugins() {
    std::vector<std::string> names;
    std::stringstream list(LEXIVO_BUILT_PLUGINS);
    for (std::string name; std::getline(list, name, ',');) {
        names.push_back(name);
    }
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sampleBytes(const PluginCase& c) {
    return readFile(std::string(LEXIVO_SOURCE_DIR) + "/samples/" + c.sample);
}

std::string expectedText(const PluginCase& c) {
    const std::string sample = c.sample;
    return readFile(std::string(LEXIVO_SOURCE_DIR) + "/filters/testkit/testdata/" +
                    sample.substr(0, sample.rfind('.')) + ".txt");
}

// The built plug-in of this name, loaded for the length of one test.
class BuiltPlugin : public LoadedPlugin {
  public:
    explicit BuiltPlugin(const std::string& name)
        : LoadedPlugin(std::string(LEXIVO_BINARY_DIR) + "/bin/Filters/" + name + ".dll") {}
};

TEST(FilterContract, EveryBuiltPluginHasARow) {
    const std::vector<std::string> built = builtPlugins();
    EXPECT_FALSE(built.empty());
    for (const std::string& name : built) {
        EXPECT_TRUE(std::any_of(plugins().begin(), plugins().end(),
                                [&](const PluginCase& c) { return name == c.name; }))
            << name << " has no row in the contract table";
    }
    for (const PluginCase& c : plugins()) {
        EXPECT_NE(std::find(built.begin(), built.end(), c.name), built.end())
            << c.name << " is not built";
    }
}

class Plugin : public ::testing::TestWithParam<PluginCase> {};

TEST_P(Plugin, ExportsTheFourEntryPointsAndItsExtensions) {
    const PluginCase& c = GetParam();
    BuiltPlugin plugin(c.name);
    ASSERT_TRUE(plugin.complete()) << plugin.path();
    const char* list = plugin.entry().extensions();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list, c.extensionList.size()), c.extensionList);
}

TEST_P(Plugin, ConvertsItsSampleWhateverRoomAndBlockSizes) {
    const PluginCase& c = GetParam();
    BuiltPlugin plugin(c.name);
    ASSERT_TRUE(plugin.complete()) << plugin.path();
    const std::string sample = sampleBytes(c);
    const std::string expected = expectedText(c);
    ASSERT_FALSE(sample.empty());
    ASSERT_FALSE(expected.empty());

    struct Split {
        std::uint32_t room;
        std::vector<std::uint32_t> readSizes;  // the first holds a file header
    } splits[] = {
        {lexivo::StreamBlockSize, {}}, {1, {}}, {7, {}}, {3, {64, 1}}, {4096, {64, 7, 300}},
        {65535, {100, 65535}},
    };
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
    BuiltPlugin plugin(c.name);
    ASSERT_TRUE(plugin.complete()) << plugin.path();
    MemoryHost host("abc");
    std::uint8_t area[16];
    std::uint32_t produced = 5;
    EXPECT_EQ(plugin.entry().read(host.stream(), area, sizeof area, &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(plugin.entry().close(host.stream()), c.closeZeroed);
    EXPECT_EQ(host.readCalls, 0u);
    EXPECT_EQ(host.sizeCalls, 0u);
    EXPECT_TRUE(host.seeks.empty());
}

// No record, or nowhere to count the text: the answer of a record without a
// conversion, and no crash.
TEST_P(Plugin, NullRecordHasNoConversion) {
    const PluginCase& c = GetParam();
    BuiltPlugin plugin(c.name);
    ASSERT_TRUE(plugin.complete()) << plugin.path();
    lexivo::testkit::expectNoConversionWithoutARecord(plugin, c.closeZeroed);
}

lexivo::CreateFilteredStreamAsProc createAsUnderTest = nullptr;
ResultCode LEXIVO_CALL createInCodePage(lexivo::FilteredStream* stream) {
    return createAsUnderTest(stream, lexivo::TextFormCodePage);
}

// A plug-in that has CreateFilteredStreamAs gives with the code page form
// just the text of CreateFilteredStream, and refuses a form it does not know
// with nothing attached.
TEST_P(Plugin, CreateAsKeepsTheCodePageText) {
    const PluginCase& c = GetParam();
    BuiltPlugin plugin(c.name);
    ASSERT_TRUE(plugin.complete()) << plugin.path();
    if (plugin.createAs() == nullptr) {
        GTEST_SKIP() << c.name << " has no CreateFilteredStreamAs";
    }
    // The host reads the bytes where they are: they must outlive it.
    const std::string sample = sampleBytes(c);
    MemoryHost refused(sample);
    refused.record.FilterState = &refused;
    EXPECT_EQ(plugin.createAs()(refused.stream(), 2), 87u);
    EXPECT_EQ(refused.record.FilterState, nullptr);
    EXPECT_EQ(refused.readCalls, 0u);

    createAsUnderTest = plugin.createAs();
    FilterEntryPoints codePage = plugin.entry();
    codePage.create = &createInCodePage;
    MemoryHost host(sample);
    const Conversion result = lexivo::testkit::convert(codePage, host, {});
    EXPECT_EQ(result.createResult, 0u);
    EXPECT_EQ(result.text, expectedText(c));
}

INSTANTIATE_TEST_SUITE_P(Built, Plugin, ::testing::ValuesIn(plugins()),
                         [](const ::testing::TestParamInfo<PluginCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
