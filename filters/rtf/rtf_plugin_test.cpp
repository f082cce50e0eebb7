// The built plug-in, loaded the way the conversion host loads it: by path,
// with its four exports found by their undecorated names.
#include <gtest/gtest.h>

#include <string>

#include "filters/kit/memory_host.h"
#include "platform/platform.h"

namespace {

std::string pluginPath() { return std::string(LEXIVO_BINARY_DIR) + "/bin/Filters/bracesieve.dll"; }

// The exports are checked for null before any is called. The unload comes last because the four
// pointers lead into the library.
TEST(RtfPlugin, ExportsTheFourEntryPointsAndConverts) {
    platform::LibraryHandle library = platform::LoadLibraryByPath(pluginPath());
    ASSERT_NE(library, nullptr) << pluginPath();

    lexivo::testkit::FilterEntryPoints filter = {
        reinterpret_cast<lexivo::GetFilterExtensionsProc>(
            platform::FindExport(library, lexivo::GetFilterExtensionsName)),
        reinterpret_cast<lexivo::CreateFilteredStreamProc>(
            platform::FindExport(library, lexivo::CreateFilteredStreamName)),
        reinterpret_cast<lexivo::ReadFilteredStreamProc>(
            platform::FindExport(library, lexivo::ReadFilteredStreamName)),
        reinterpret_cast<lexivo::CloseFilteredStreamProc>(
            platform::FindExport(library, lexivo::CloseFilteredStreamName))};
    ASSERT_NE(filter.extensions, nullptr);
    ASSERT_NE(filter.create, nullptr);
    ASSERT_NE(filter.read, nullptr);
    ASSERT_NE(filter.close, nullptr);

    // Five bytes take in both NULs after the name; a C-string comparison would stop at the first.
    EXPECT_EQ(std::string(filter.extensions(), 5), std::string("RTF\0\0", 5));

    const std::string doc = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Hello\\par World}";
    lexivo::testkit::MemoryHost host(doc);
    lexivo::testkit::Conversion c = lexivo::testkit::convert(filter, host, {7});
    EXPECT_EQ(c.createResult, 0u);
    EXPECT_EQ(c.readResult, 0u);
    // The fonttbl group is dropped whole, f and fs are not in the word table and emit nothing, the
    // space that ends a control word is swallowed with it, and par becomes byte 13.
    EXPECT_EQ(c.text, "Hello\rWorld");
    EXPECT_EQ(host.record.FilterState, nullptr);

    // A zeroed record: nothing to read, and closing it is no error.
    lexivo::testkit::MemoryHost zeroed("", 0);
    std::uint8_t area[4];
    // Starts nonzero, so the zero expected below shows that the read call stored it.
    std::uint32_t produced = 5;
    EXPECT_EQ(filter.read(&zeroed.record, area, sizeof(area), &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(filter.close(&zeroed.record), 0u);

    platform::UnloadLibrary(library);
}

}  // namespace
