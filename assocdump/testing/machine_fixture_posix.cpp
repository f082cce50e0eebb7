/*
 * Builds a throwaway Wine prefix and then points WINEPREFIX at it. The globals carry the scratch
 * folder and the earlier value of the variable from set-up to tear-down, so one fixture can be
 * active at a time. The cases argument goes unused, because the registry content comes from the
 * copied file.
 */
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "assocdump/testing/machine_fixture.h"
#include "testing/files.h"
#include "testing/paths.h"

namespace fs = std::filesystem;

namespace assocdump_test {
namespace {

std::unique_ptr<lexivo::test::ScratchFolder> g_scratch;
fs::path g_prefix;
std::string g_savedPrefix;
bool g_hadPrefix = false;

// C:\a\b -> <prefix>/drive_c/a/b
fs::path OnDriveC(const std::string& windowsPath) {
    // Drops the drive, colon and backslash, so the path must begin with those three characters:
    // C:\lexivo\viewer.exe leaves lexivo\viewer.exe.
    std::string rest = windowsPath.substr(3);
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    return g_prefix / "drive_c" / rest;
}

}  // namespace

bool SetUpMachineFixture(const std::vector<Case>&, std::string* why) {
    g_scratch = std::make_unique<lexivo::test::ScratchFolder>("assocdump-prefix");
    g_prefix = g_scratch->Root();
    if (g_prefix.empty()) {
        *why = "cannot make a prefix folder";
        return false;
    }
    std::error_code ec;
    fs::copy_file(lexivo::test::SourcePath("assocdump/testdata/system.reg"),
                  g_prefix / "system.reg", ec);
    if (ec) {
        *why = "cannot copy the registry fixture: " + ec.message();
        return false;
    }
    fs::create_directories(g_prefix / "drive_c");
    fs::create_directories(g_prefix / "dosdevices");
    // The target is relative to dosdevices itself, so it resolves to the drive_c folder beside it.
    fs::create_directory_symlink("../drive_c", g_prefix / "dosdevices/c:", ec);
    for (const std::string& file : kFilesOnDisk) {
        fs::path local = OnDriveC(file);
        fs::create_directories(local.parent_path());
        std::ofstream(local) << "MZ";
    }
    // Kept as a copy, because the setenv below may invalidate the pointer from getenv.
    if (const char* old = std::getenv("WINEPREFIX")) {
        g_hadPrefix = true;
        g_savedPrefix = old;
    }
    ::setenv("WINEPREFIX", g_prefix.c_str(), 1);
    return true;
}

void TearDownMachineFixture(const std::vector<Case>&) {
    if (g_hadPrefix)
        ::setenv("WINEPREFIX", g_savedPrefix.c_str(), 1);
    else
        ::unsetenv("WINEPREFIX");
    g_prefix.clear();
    g_scratch.reset();
}

}  // namespace assocdump_test
