// A filter plug-in loaded by its full path for the length of one test, its
// exports looked up by name the way the conversion host looks them up.
#pragma once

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

}  // namespace lexivo::testkit
