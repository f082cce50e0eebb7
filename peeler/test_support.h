// What the peeler tests share beyond lexivo::testing (which gives them their
// scratch folders, whole-file reads and writes, the built program and
// plug-ins, and child processes): where the test plug-ins lie, deterministic
// bytes, and entries of a Filters folder that no build can load.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testing/files.h"
#include "testing/paths.h"
#include "testing/process.h"

namespace peeler::test {

namespace fs = std::filesystem;

using lexivo::test::BuiltFilter;
using lexivo::test::Exists;
using lexivo::test::ReadBytes;
using lexivo::test::ScratchFolder;
using lexivo::test::WriteBytes;

// Where the build puts the test plug-ins (tests/peeler_plugins/).
inline std::string PluginFolder() {
    return lexivo::test::TestProgramFolder() + PEELER_PLUGIN_DIR_NAME + platform::PathSeparator();
}

inline std::string PluginPath(const std::string& name) { return PluginFolder() + name + ".dll"; }

// bin/peeler[.exe].
inline std::string BuiltPeeler() { return lexivo::test::BuiltProgram(PEELER_FILE_NAME); }

// Makes a named pipe (FIFO) at path with the system's mkfifo program; false
// where there is none, as on Windows.
inline bool MakeNamedPipe(const std::string& path) {
    if (platform::PathSeparator() != '/') return false;
    lexivo::test::ChildProcess* child = lexivo::test::StartChild("/usr/bin/mkfifo", {path}, "");
    if (child == nullptr) return false;
    std::string ignored;
    while (lexivo::test::ReadChildOutput(child, &ignored)) {}
    return lexivo::test::WaitChild(child) == 0;
}

// Deterministic bytes of every value, for copies that must be exact.
inline std::string PatternBytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Entries of a Filters folder that are no library this build can load, to be
// passed over without a message, a wait or a crash. make creates the entry at
// a path, false where it cannot be made on this system.
struct UnloadableEntry {
    const char* what;
    const char* name;  // its name in a Filters folder
    bool isPipe;
    std::function<bool(const std::string& path)> make;
};

inline std::vector<UnloadableEntry> UnloadableEntries() {
    // A whole plug-in of the product with one byte of its ELF header changed;
    // only where the plug-ins are ELF files.
    auto patchedElf = [](std::size_t at, auto change) {
        return [at, change](const std::string& path) {
            std::string bytes = ReadBytes(BuiltFilter("tagsieve"));
            if (bytes.compare(0, 4, "\177ELF") != 0) return false;
            bytes[at] = change(bytes[at]);
            WriteBytes(path, bytes);
            return true;
        };
    };
    return {
        {"truncated plug-in (its first 5,000 bytes)", "tagsieve.dll", false,
         [](const std::string& path) {
             const std::string whole = ReadBytes(BuiltFilter("tagsieve"));
             EXPECT_GT(whole.size(), 5000u);
             WriteBytes(path, whole.substr(0, 5000));
             return true;
         }},
        {"zero-byte file", "zero.dll", false,
         [](const std::string& path) {
             WriteBytes(path, "");
             return true;
         }},
        {"file that is no library", "notes.dll", false,
         [](const std::string& path) {
             WriteBytes(path, "These are notes, not a library.\r\n" + std::string(5000, '.'));
             return true;
         }},
        {"named pipe", "pipe.dll", true, MakeNamedPipe},
        {"folder", "x.dll", false,
         [](const std::string& path) { return fs::create_directory(fs::path(path)); }},
        {"library of another machine", "arm.dll", false,
         patchedElf(18, [](char machine) { return static_cast<char>(machine == 62 ? 183 : 62); })},
        {"library of the other word size", "other.dll", false,
         patchedElf(4, [](char elfClass) { return static_cast<char>(elfClass == 2 ? 1 : 2); })},
    };
}

}  // namespace peeler::test
