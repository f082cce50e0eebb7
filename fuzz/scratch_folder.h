// A scratch folder for a fuzzer that works on real files: made at the first
// call, under the system's temporary folder, and removed with what it holds
// when the process ends normally.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lexivo::fuzz {

inline const std::string& scratchFolder() {
    static std::string folder;
    if (folder.empty()) {
        std::string name = (std::filesystem::temp_directory_path() / "lexivo-fuzz-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) std::abort();
        folder = name;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return folder;
}

}  // namespace lexivo::fuzz
