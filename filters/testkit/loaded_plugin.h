// A filter plug-in loaded by its full path for the length of one test, its
// exports looked up by name the way the conversion host looks them up; and
// the checks every plug-in's exports pass alike.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filters/api/filter_api.h"
#include "filters/testkit/memory_host.h"
#include "platform/platform.h"

namespace lexivo::testkit {

class LoadedPlugin {
  public:
    explicit LoadedPlugin(std::string path)
        : path_(std::move(path)), library_(platform::LoadLibraryByPath(path_)) {
        if (library_ != nullptr) {
            entry_.extensions =
                reinterpret_cast<GetFilterExtensionsProc>(find(GetFilterExtensionsName));
            entry_.create = reinterpret_cast<CreateFilteredStreamProc>(find(CreateFilteredStreamName));
            entry_.read = reinterpret_cast<ReadFilteredStreamProc>(find(ReadFilteredStreamName));
            entry_.close = reinterpret_cast<CloseFilteredStreamProc>(find(CloseFilteredStreamName));
            createAs_ =
                reinterpret_cast<CreateFilteredStreamAsProc>(find(CreateFilteredStreamAsName));
        }
    }
    ~LoadedPlugin() {
        if (library_ != nullptr) {
            platform::UnloadLibrary(library_);
        }
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const std::string& path() const { return path_; }
    // Loaded, with the four exports every filter has.
    bool complete() const {
        return library_ != nullptr && entry_.extensions != nullptr && entry_.create != nullptr &&
               entry_.read != nullptr && entry_.close != nullptr;
    }
    const FilterEntryPoints& entry() const { return entry_; }
    // The optional fifth export, null when the library lacks it.
    CreateFilteredStreamAsProc createAs() const { return createAs_; }
    // Any other export, by name.
    void* find(const char* name) const { return platform::FindExport(library_, name); }

  private:
    std::string path_;
    platform::LibraryHandle library_;
    FilterEntryPoints entry_{};
    CreateFilteredStreamAsProc createAs_ = nullptr;
};

// No record, nowhere to count the text, or no conversion open on a zeroed
// record: 87, and for a close closeWithoutConversion, with nothing asked of
// the host.
inline void expectNoConversionWithoutARecord(const LoadedPlugin& plugin,
                                             ResultCode closeWithoutConversion) {
    const FilterEntryPoints& entry = plugin.entry();
    std::uint8_t area[16];
    std::uint32_t produced = 5;
    EXPECT_EQ(entry.create(nullptr), 87u);
    EXPECT_EQ(entry.read(nullptr, area, sizeof area, &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(entry.close(nullptr), closeWithoutConversion);
    if (plugin.createAs() != nullptr) {
        EXPECT_EQ(plugin.createAs()(nullptr, TextFormUtf8), 87u);
    }
    MemoryHost host("abc");
    produced = 5;
    EXPECT_EQ(entry.read(host.stream(), area, sizeof area, &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(entry.read(host.stream(), area, sizeof area, nullptr), 87u);
    EXPECT_EQ(entry.close(host.stream()), closeWithoutConversion);
    EXPECT_EQ(host.readCalls, 0u);
    EXPECT_EQ(host.sizeCalls, 0u);
    EXPECT_TRUE(host.seeks.empty());
}

}  // namespace lexivo::testkit
