// The exports the kit writes over a filter's traits, on two small filters
// built with it as plug-ins (kit_probe_filter.cpp): the rules every
// filter's exports keep, and CreateFilteredStreamAs exported exactly where
// the traits offer a UTF-8 form.
#include <gtest/gtest.h>

#include <string>

#include "filters/testkit/loaded_plugin.h"
#include "filters/testkit/memory_host.h"

namespace {

using lexivo::ResultCode;
using lexivo::testkit::Conversion;
using lexivo::testkit::LoadedPlugin;
using lexivo::testkit::MemoryHost;

using FailNextAllocationProc = void(LEXIVO_CALL*)();
using LiveBlocksProc = int(LEXIVO_CALL*)();

struct ProbeCase {
    const char* name;                   // tests/kit-probe/<name>.dll
    bool utf8;                          // its traits offer the UTF-8 form
    ResultCode closeWithoutConversion;  // a field of its traits
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

const ProbeCase probes[] = {
    {"kit_probe", false, 0},
    {"kit_probe_utf8", true, 87},
};

class Probe : public LoadedPlugin {
  public:
    explicit Probe(const ProbeCase& c)
        : LoadedPlugin(std::string(LEXIVO_BINARY_DIR) + "/tests/kit-probe/" + c.name + ".dll") {}
    void failNextAllocation() const {
        reinterpret_cast<FailNextAllocationProc>(find("KitProbeFailNextAllocation"))();
    }
    int liveBlocks() const { return reinterpret_cast<LiveBlocksProc>(find("KitProbeLiveBlocks"))(); }
};

class KitExports : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(KitExports, CreateFilteredStreamAsOnlyWithAUtf8Form) {
    const ProbeCase& c = GetParam();
    Probe probe(c);
    ASSERT_TRUE(probe.complete()) << probe.path();
    EXPECT_EQ(probe.createAs() != nullptr, c.utf8);
    EXPECT_EQ(std::string(probe.entry().extensions(), 5), std::string("PRB\0\0", 5));
}

TEST_P(KitExports, ConvertsWhateverRoomAndBlockSizes) {
    const ProbeCase& c = GetParam();
    Probe probe(c);
    ASSERT_TRUE(probe.complete()) << probe.path();
    std::string source;
    for (int i = 0; i < 200000; ++i) source += static_cast<char>('a' + i % 26);
    for (const std::uint32_t room : {1u, 7u, 65536u}) {
        MemoryHost host(source);
        host.readSizes = {3, 65536, 100};
        const Conversion result = lexivo::testkit::convert(probe.entry(), host, {room});
        EXPECT_EQ(result.createResult, 0u);
        EXPECT_EQ(result.readResult, 0u);
        EXPECT_EQ(result.closeResult, 0u);
        EXPECT_EQ(result.text, source) << "room " << room;
        EXPECT_EQ(host.record.FilterState, nullptr);
        EXPECT_EQ(probe.liveBlocks(), 0);
    }
}

// No record, no count for the text, or no conversion open: 87, or the
// traits' answer for a close, and nothing asked of the host.
TEST_P(KitExports, NullAndZeroedRecordsHaveNoConversion) {
    const ProbeCase& c = GetParam();
    Probe probe(c);
    ASSERT_TRUE(probe.complete()) << probe.path();
    lexivo::testkit::expectNoConversionWithoutARecord(probe, c.closeWithoutConversion);
}

// A creation that fails, for want of memory or because the source is
// refused, leaves no state attached and none alive.
TEST_P(KitExports, FailedCreationLeavesNoState) {
    const ProbeCase& c = GetParam();
    Probe probe(c);
    ASSERT_TRUE(probe.complete()) << probe.path();
    const struct {
        const char* what;
        const char* source;
        bool noMemory;
        ResultCode expected;
        std::uint32_t reads;
    } cases[] = {
        {"no memory", "text", true, 14, 0},
        {"refused source", "refuse this", false, 13, 1},
    };
    for (const auto& k : cases) {
        MemoryHost host(k.source);
        host.record.FilterState = &host;  // a stale value the creation must clear
        if (k.noMemory) probe.failNextAllocation();
        EXPECT_EQ(probe.entry().create(host.stream()), k.expected) << k.what;
        EXPECT_EQ(host.record.FilterState, nullptr) << k.what;
        EXPECT_EQ(host.readCalls, k.reads) << k.what;
        EXPECT_EQ(probe.liveBlocks(), 0) << k.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Probes, KitExports, ::testing::ValuesIn(probes),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                             return std::string(info.param.name);
                         });

// CreateFilteredStreamAs through the probe that offers UTF-8: the code page
// form is CreateFilteredStream's text, the UTF-8 form the filter's other
// reading, and any other form is refused with nothing attached.
lexivo::CreateFilteredStreamAsProc createAs = nullptr;
std::uint32_t form = 0;
ResultCode LEXIVO_CALL createInForm(lexivo::FilteredStream* stream) { return createAs(stream, form); }

TEST(KitExportsUtf8, GivesTheFormAskedFor) {
    Probe probe(probes[1]);
    ASSERT_TRUE(probe.complete()) << probe.path();
    ASSERT_NE(probe.createAs(), nullptr);
    createAs = probe.createAs();
    const struct {
        std::uint32_t form;
        ResultCode created;
        const char* text;
    } cases[] = {
        {lexivo::TextFormCodePage, 0, "caf\xe9 au lait"},
        {lexivo::TextFormUtf8, 0, "caf\xc3\xa9 au lait"},
        {2, 87, ""},
        {0xFFFFFFFFu, 87, ""},
    };
    for (const auto& k : cases) {
        form = k.form;
        for (const std::uint32_t room : {1u, 2u, 65536u}) {
            lexivo::testkit::FilterEntryPoints entry = probe.entry();
            entry.create = &createInForm;
            MemoryHost host("caf\xe9 au lait");
            host.record.FilterState = &host;
            const Conversion result = lexivo::testkit::convert(entry, host, {room});
            EXPECT_EQ(result.createResult, k.created) << "form " << k.form;
            EXPECT_EQ(result.text, k.text) << "form " << k.form << ", room " << room;
            EXPECT_EQ(host.record.FilterState, nullptr) << "form " << k.form;
            EXPECT_EQ(probe.liveBlocks(), 0) << "form " << k.form;
            if (k.created != 0) {
                EXPECT_EQ(host.readCalls, 0u) << "form " << k.form;
            }
        }
    }
}

}  // namespace
