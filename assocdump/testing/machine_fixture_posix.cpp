#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assocdump/testing/machine_fixture.h"

namespace fs = std::filesystem;

namespace assocdump_test {
namespace {

fs::path g_prefix;
std::string g_savedPrefix;
bool g_hadPrefix = false;

// C:\a\b -> <prefix>/drive_c/a/b
fs::path OnDriveC(const std::string& windowsPath) {
    std::string rest = windowsPath.substr(3);
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    return g_prefix / "drive_c" / rest;
}

}  // namespace

std::string ScratchFolder() {
    fs::path dir = fs::temp_directory_path() / ("assocdump-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir.string();
}

bool SetUpMachineFixture(const std::vector<Case>&, std::string* why) {
    std::string pattern = (fs::temp_directory_path() / "assocdump-prefix-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        *why = "cannot make a prefix folder";
        return false;
    }
    g_prefix = pattern;
    std::error_code ec;
    fs::copy_file(fs::path(LEXIVO_SOURCE_DIR) / "assocdump/testdata/system.reg",
                  g_prefix / "system.reg", ec);
    if (ec) {
        *why = "cannot copy the registry fixture: " + ec.message();
        return false;
    }
    fs::create_directories(g_prefix / "drive_c");
    fs::create_directories(g_prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", g_prefix / "dosdevices/c:", ec);
    for (const std::string& file : kFilesOnDisk) {
        fs::path local = OnDriveC(file);
        fs::create_directories(local.parent_path());
        std::ofstream(local) << "MZ";
    }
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
    std::error_code ec;
    if (!g_prefix.empty()) fs::remove_all(g_prefix, ec);
}

}  // namespace assocdump_test
