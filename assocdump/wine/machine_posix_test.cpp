// The scan over the machine registry of a Wine prefix, beyond the shared
// case table: Wine's order of keys, and a prefix without a registry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "assocdump/associations.h"
#include "testing/files.h"
#include "testing/paths.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) { return lexivo::test::ReadBytes(path.string()); }

// Sets an environment variable (or removes it) for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Where the registry is looked for, and the file the message must name.
struct MissingRegistry {
    const char* title;
    bool prefixSet;        // WINEPREFIX names the folder, else HOME does
    const char* suffix;    // appended to the folder in WINEPREFIX
    bool registryFolder;   // system.reg exists, but as a folder
    const char* expected;  // the registry file, relative to the folder
};

void PrintTo(const MissingRegistry& c, std::ostream* out) { *out << c.title; }

const MissingRegistry kMissing[] = {
    {"a prefix without system.reg", true, "", false, "system.reg"},
    {"a prefix folder that does not exist", true, "/absent-prefix", false,
     "absent-prefix/system.reg"},
    {"a prefix given with a trailing slash", true, "//", false, "system.reg"},
    {"system.reg is a folder", true, "", true, "system.reg"},
    {"no WINEPREFIX and no ~/.wine", false, "", false, ".wine/system.reg"},
};

class MissingRegistryTest : public ::testing::TestWithParam<MissingRegistry> {
  protected:
    void SetUp() override {
        const MissingRegistry& c = GetParam();
        folder_ = scratch_.Root() / "missing-registry";
        const fs::path registry = folder_ / "registry";
        fs::create_directories(registry);
        if (c.registryFolder) fs::create_directories(registry / "system.reg");
        registryFile_ = (registry / c.expected).string();
        if (c.prefixSet) {
            prefix_.emplace("WINEPREFIX", registry.string() + c.suffix);
        } else {
            prefix_.emplace("WINEPREFIX", std::nullopt);
            home_.emplace("HOME", registry.string());
        }
    }
    void TearDown() override {
        home_.reset();
        prefix_.reset();
    }
    lexivo::test::ScratchFolder scratch_{"assocdump"};
    fs::path folder_;
    std::string registryFile_;
    std::optional<ScopedEnv> prefix_, home_;
};

// No registry is an error before the file is touched, in either mode, and
// the message names the registry file that is missing.
TEST_P(MissingRegistryTest, IsAnErrorThatLeavesTheFileUntouched) {
    const fs::path existing = folder_ / "fm.ext";
    const fs::path absent = folder_ / "absent.ext";
    std::ofstream(existing, std::ios::binary) << ";kept\r\n";
    for (int mode : {assocdump::WriteModeRewrite, assocdump::WriteModeAdd}) {
        for (const fs::path& file : {existing, absent}) {
            std::string message;
            try {
                assocdump::ExportAssociations(file.string(), mode);
            } catch (const assocdump::ExportError& e) {
                message = e.what();
            }
            EXPECT_NE(message.find("\"" + registryFile_ + "\""), std::string::npos)
                << GetParam().title << ": " << message;
            EXPECT_NE(message.find("not found"), std::string::npos) << message;
        }
        EXPECT_EQ(ReadAll(existing), ";kept\r\n") << GetParam().title << ", mode " << mode;
        EXPECT_FALSE(fs::exists(absent)) << GetParam().title << ", mode " << mode;
    }
}

// The console driver says so on standard error and ends with 1.
TEST_P(MissingRegistryTest, ScanDriverEndsWithOne) {
    const fs::path out = folder_ / "driver.ext";
    const fs::path errors = folder_ / "driver.err";
    std::ofstream(out, std::ios::binary) << ";kept\r\n";
    const std::string command = "'" + lexivo::test::BuiltProgram("assocdump_scan") + "' '" +
                                out.string() + "' 2>'" + errors.string() + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 1) << command;
    EXPECT_NE(ReadAll(errors).find("\"" + registryFile_ + "\" not found"), std::string::npos)
        << ReadAll(errors);
    EXPECT_EQ(ReadAll(out), ";kept\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingRegistryTest, ::testing::ValuesIn(kMissing));

// Neither WINEPREFIX nor HOME: there is no prefix to name, which is said.
TEST(MissingRegistry, NoPrefixAtAll) {
    ScopedEnv prefix("WINEPREFIX", std::nullopt), home("HOME", std::nullopt);
    lexivo::test::ScratchFolder scratch("assocdump");
    const fs::path out = scratch.Root() / "no-prefix.ext";
    std::ofstream(out, std::ios::binary) << ";kept\r\n";
    try {
        assocdump::ExportAssociations(out.string(), assocdump::WriteModeRewrite);
        ADD_FAILURE() << "no error";
    } catch (const assocdump::ExportError& e) {
        EXPECT_NE(std::string(e.what()).find("WINEPREFIX"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(out), ";kept\r\n");
}

// A prefix of its own made from a system.reg text, with C:\lexivo\viewer.exe.
class OwnPrefix {
  public:
    explicit OwnPrefix(const std::string& systemReg) : folder_(scratch_.Root() / "own-prefix") {
        fs::create_directories(folder_ / "drive_c/lexivo");
        fs::create_directories(folder_ / "dosdevices");
        fs::create_directory_symlink("../drive_c", folder_ / "dosdevices/c:");
        std::ofstream(folder_ / "drive_c/lexivo/viewer.exe") << "MZ";
        std::ofstream(folder_ / "system.reg", std::ios::binary) << systemReg;
        prefix_.emplace("WINEPREFIX", folder_.string());
    }
    fs::path Folder() const { return folder_; }

  private:
    // Destroyed in reverse: the environment is restored, then the folder goes.
    lexivo::test::ScratchFolder scratch_{"assocdump"};
    fs::path folder_;
    std::optional<ScopedEnv> prefix_;
};

// The class list comes in Wine's order (names folded to lower case), which
// decides both the order of the entries and which key names a class first.
TEST(WineOrder, ClassListAndFirstNamingKey) {
    const char* keys[][2] = {
        {".aq", "LxShared"}, {".[q", "LxShared"}, {".bk2", "bookfile2"}, {".bk1", "Book_Type1"},
        {".^", "Lx^"},       {"._x", "Lx_"},      {".a", "LxA"},         {".B", "Lxb"},
    };
    std::string reg = "WINE REGISTRY Version 2\n";
    for (const auto& key : keys) {
        reg += std::string("[Software\\\\Classes\\\\") + key[0] + "] 1\n@=\"" + key[1] + "\"\n";
    }
    for (const char* name : {"LxShared", "bookfile2", "Book_Type1", "Lx^", "Lx_", "LxA", "Lxb"}) {
        reg += std::string("[Software\\\\Classes\\\\") + name +
               "\\\\shell\\\\open\\\\command] 1\n@=\"C:\\\\lexivo\\\\viewer.exe %1\"\n";
    }
    OwnPrefix prefix(reg);
    const std::string out = (prefix.Folder() / "fm.ext").string();
    assocdump::ExportAssociations(out, assocdump::WriteModeRewrite);
    const std::string program = "{C:\\lexivo\\viewer.exe !.!}\r\n";
    EXPECT_EQ(ReadAll(out), ";Book_Type1\r\nbk1   " + program + ";bookfile2\r\nbk2   " + program +
                                ";Lx^\r\n^     " + program + ";Lx_\r\n_x    " + program +
                                ";LxA\r\na     " + program + ";Lxb\r\nB     " + program +
                                ";LxShared\r\n[q    " + program);
}

}  // namespace
