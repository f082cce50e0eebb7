/*
 * Checks how viewer sections are added to mc's extension file, first as text in memory and then as
 * files on disk. The McExtIni tests mostly go through Edit, which calls AddViewerSections and
 * hands back the new text. The McFolder tests run RunMcSetup on files in a scratch folder and take
 * Edit's result as the content to expect, so they rest on the in-memory tests for the layout
 * itself. The installed system file is only read, and its test is skipped where that file can't be
 * opened.
 */
#include "viewer/mc_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "testing/files.h"
#include "viewer/test_support.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;
using test::MemorySink;

// The last line of every added section. Expected texts put it straight after the copied commands,
// which also proves that the View of the section being hidden isn't carried over: for html, the
// web.sh view command must be gone.
const std::string View = "View=%view{ascii} lexivo-view %f\n";

// A small extension file in the layout of mc 4.8.29's.
const std::string SystemFile =
    "# Midnight Commander 4.0 extension file\n"
    "\n"
    "[mc.ext.ini]\n"
    "Version=4.0\n"
    "\n"
    "### GIT Repo ###\n"
    "[gitfs changeset]\n"
    "Regex=^\\[git\\]\n"
    "Open=%cd %p/changesetfs://\n"
    "\n"
    "[html]\n"
    "Regex=\\.html?$\n"
    "RegexIgnoreCase=true\n"
    "Open=/usr/lib/mc/ext.d/web.sh open html\n"
    "View=%view{ascii} /usr/lib/mc/ext.d/web.sh view html\n"
    "\n"
    "[rtf]\n"
    "Shell=.rtf\n"
    "ShellIgnoreCase=true\n"
    "Open=/usr/lib/mc/ext.d/doc.sh open msdoc\n"
    "\n"
    "[wpd-typed]\n"
    "Shell=.wpd\n"
    "Type=^WordPerfect\n"
    "Open=typed-open\n"
    "\n"
    "[pkt]\n"
    "Shell=.PKT\n"
    "Include=packets\n"
    "\n"
    "[Include/packets]\n"
    "Open=packet-open %f\n"
    "Edit=packet-edit %f\n"
    "\n"
    "[Default]\n"
    "Open=\n"
    "View=\n";

// Callers that need the added and present lists pass their own edit; the others leave it null and
// get only the text.
std::string Edit(const std::string& text, const std::vector<std::string>& extensions,
                 McExtEdit* edit = nullptr) {
    McExtEdit local;
    // The text is returned by value, so it outlives the local edit.
    if (edit == nullptr) edit = &local;
    std::string error;
    // An ASSERT can't be used in a function that returns a value, so after a failure this goes on
    // and returns whatever text the edit holds.
    EXPECT_TRUE(AddViewerSections(text, extensions, edit, &error)) << error;
    return edit->text;
}

// Compares the whole text, so blank lines and order count too. The new sections must land above
// "### GIT Repo ###", or that comment would be parted from the section it describes. htm takes its
// Open from [html], because the l in the regex \.html?$ is optional.
TEST(McExtIni, SectionsGoBeforeTheFirstSectionAndItsComment) {
    McExtEdit edit;
    const std::string text = Edit(SystemFile, {"htm", "rtf"}, &edit);
    const std::string expected =
        "# Midnight Commander 4.0 extension file\n"
        "\n"
        "[mc.ext.ini]\n"
        "Version=4.0\n"
        "\n"
        "# Added by lexivo-view --mc-setup: F3 shows these files as text.\n"
        "[lexivo-view htm]\n"
        "Shell=.htm\n"
        "ShellIgnoreCase=true\n"
        "Open=/usr/lib/mc/ext.d/web.sh open html\n" +
        View +
        "\n"
        "[lexivo-view rtf]\n"
        "Shell=.rtf\n"
        "ShellIgnoreCase=true\n"
        "Open=/usr/lib/mc/ext.d/doc.sh open msdoc\n" +
        View + "\n" + SystemFile.substr(SystemFile.find("### GIT"));
    EXPECT_EQ(text, expected);
    EXPECT_EQ(edit.added, (std::vector<std::string>{"htm", "rtf"}));
    EXPECT_TRUE(edit.present.empty());
}

// mc uses the first section that matches, so an added section hides a later one for the same
// extension, and its other commands have to be copied or Enter would stop working for that type.
TEST(McExtIni, EachSectionKeepsTheCommandsOfTheSectionItHides) {
    const struct {
        const char* extension;
        std::string commands;  // the lines between ShellIgnoreCase and View
    } cases[] = {
        {"html", "Open=/usr/lib/mc/ext.d/web.sh open html\n"},  // by Regex, any case
        {"rtf", "Open=/usr/lib/mc/ext.d/doc.sh open msdoc\n"},  // by Shell
        {"wpd", ""},  // a section that also needs `file` is passed over
        {"msg", ""},  // nothing matches
        {"pkt", ""},  // Shell=.PKT is case-sensitive
    };
    for (const auto& c : cases) {
        const std::string text = Edit(SystemFile, {c.extension});
        // The head, the commands and View are searched for as one unbroken string. With empty
        // commands, as for wpd, View must therefore follow ShellIgnoreCase directly, and a wrongly
        // copied Open=typed-open would fail the test.
        const std::string head = std::string("[lexivo-view ") + c.extension + "]\nShell=." +
                                 c.extension + "\nShellIgnoreCase=true\n";
        EXPECT_NE(text.find(head + c.commands + View), std::string::npos) << c.extension;
    }
    // Through an Include, both commands.
    std::string withCase = SystemFile;
    // Ten is the length of "Shell=.PKT". In lower case the section matches pkt, and its Include
    // leads to [Include/packets], which holds the Open and Edit expected below.
    withCase.replace(withCase.find("Shell=.PKT"), 10, "Shell=.pkt");
    EXPECT_NE(Edit(withCase, {"pkt"})
                  .find("ShellIgnoreCase=true\nOpen=packet-open %f\nEdit="
                        "packet-edit %f\n" +
                        View),
              std::string::npos);
}

// Running the setup again must be harmless: types that already have a section are reported as
// present, and the text comes back byte for byte the same.
TEST(McExtIni, SecondRunChangesNothingAndAMissingTypeIsAdded) {
    McExtEdit edit;
    const std::string once = Edit(SystemFile, {"htm", "rtf"});
    EXPECT_EQ(Edit(once, {"htm", "rtf"}, &edit), once);
    EXPECT_TRUE(edit.added.empty());
    EXPECT_EQ(edit.present, (std::vector<std::string>{"htm", "rtf"}));

    // msg is asked for between htm and rtf, but its section goes after both, since the sections
    // already there aren't reordered.
    const std::string twice = Edit(once, {"htm", "msg", "rtf"}, &edit);
    EXPECT_EQ(edit.added, std::vector<std::string>{"msg"});
    // After the sections there already, still before the system's.
    const std::size_t rtf = twice.find("[lexivo-view rtf]");
    // If the rtf or msg section were absent, find would give npos, the largest value, and one of
    // the two comparisons below would fail.
    const std::size_t msg = twice.find("[lexivo-view msg]");
    const std::size_t git = twice.find("### GIT Repo");
    EXPECT_LT(rtf, msg);
    EXPECT_LT(msg, git);
    EXPECT_EQ(Edit(twice, {"htm", "msg", "rtf"}), twice);
}

// The version must stand in the [mc.ext.ini] section at the top. Spaces around the key and value
// are accepted, and so is a last line without a newline.
TEST(McExtIni, OnlyFormat40IsEdited) {
    const struct {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"no header", "[html]\nShell=.html\n", false},
        {"no version", "[mc.ext.ini]\n[html]\n", false},
        {"another version", "[mc.ext.ini]\nVersion=3.0\n", false},
        {"old format", "regex/\\.html?$\n\tView=cat %f\n", false},
        {"empty", "", false},
        {"header only, no newline", "[mc.ext.ini]\nVersion=4.0", true},
        {"spaces around", "[mc.ext.ini]\n Version = 4.0 \n", true},
    };
    for (const auto& c : cases) {
        McExtEdit edit;
        std::string error;
        EXPECT_EQ(AddViewerSections(c.text, {"rtf"}, &edit, &error), c.ok) << c.what;
        // The error text is filled exactly when the edit is refused.
        EXPECT_EQ(error.empty(), c.ok) << c.what;
    }
    // Appended when there is no other section.
    EXPECT_EQ(Edit("[mc.ext.ini]\nVersion=4.0", {"rtf"}),
              "[mc.ext.ini]\nVersion=4.0\n\n"
              "# Added by lexivo-view --mc-setup: F3 shows these files as text.\n"
              "[lexivo-view rtf]\nShell=.rtf\nShellIgnoreCase=true\n" +
                  View + "\n");
}

// Guards against the sample above drifting from a real file. It holds only for an installed file
// that has the GIT comment and the html command named below.
TEST(McExtIni, TheInstalledSystemFile) {
    std::ifstream in("/etc/mc/mc.ext.ini");
    if (!in) GTEST_SKIP() << "mc is not installed";
    const std::string system((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    McExtEdit edit;
    const std::string text = Edit(system, {"htm", "html", "msg", "pkt", "rtf", "wpd"}, &edit);
    // Six added out of six asked for means that none of them was taken as present already.
    EXPECT_EQ(edit.added.size(), 6u);
    // This call passes no edit, so edit.added stays intact while it serves as the list of
    // extensions.
    EXPECT_EQ(Edit(text, edit.added), text);
    // The system's own sections follow unchanged.
    EXPECT_NE(text.find(system.substr(system.find("### GIT Repo"))), std::string::npos);
    const std::size_t ours = text.find("[lexivo-view htm]");
    EXPECT_LT(ours, text.find("[gitfs changeset]"));
    EXPECT_LT(text.find("[mc.ext.ini]"), ours);
    // Enter still opens web pages as the system file says.
    EXPECT_NE(text.find("[lexivo-view html]\nShell=.html\nShellIgnoreCase=true\nOpen=/usr/lib/mc/"
                        "ext.d/web.sh open html\n" +
                        View),
              std::string::npos);
}

// An absolute second argument wins, even without a home folder. An empty or relative one is
// ignored in favour of .config under the home folder, and with neither the result is an empty
// string.
TEST(McExtIni, UserFilePlace) {
    EXPECT_EQ(UserExtFile("/home/ann", nullptr), "/home/ann/.config/mc/mc.ext.ini");
    EXPECT_EQ(UserExtFile("/home/ann", "/cfg"), "/cfg/mc/mc.ext.ini");
    EXPECT_EQ(UserExtFile("/home/ann", ""), "/home/ann/.config/mc/mc.ext.ini");
    EXPECT_EQ(UserExtFile("/home/ann", "relative"), "/home/ann/.config/mc/mc.ext.ini");
    EXPECT_EQ(UserExtFile(nullptr, "/cfg"), "/cfg/mc/mc.ext.ini");
    EXPECT_EQ(UserExtFile(nullptr, nullptr), "");
    EXPECT_EQ(UserExtFile("", nullptr), "");
}

// ---------------------------------------------------------------------------
// The files themselves.

class McFolder : public ::testing::Test {
  protected:
    // The first system candidate doesn't exist, so a run has to go on to the second. The user
    // file's folder isn't made here either, so a first run must create it.
    void SetUp() override {
        fs::create_directories(root / "etc");
        Write(root / "etc" / "mc.ext.ini", SystemFile);
        places.userFile = (root / "home" / ".config" / "mc" / "mc.ext.ini").string();
        places.systemFiles = {(root / "missing.ini").string(),
                              (root / "etc" / "mc.ext.ini").string()};
        places.searchPath = "/nonexistent";
    }

    static void Write(const fs::path& path, const std::string& text) {
        lexivo::test::WriteBytes(path.string(), text);
    }
    static std::string Read(const fs::path& path) { return lexivo::test::ReadBytes(path.string()); }
    // The sinks are emptied first, so each check sees the output of the latest run alone.
    int Run() {
        out.text.clear();
        err.text.clear();
        return RunMcSetup(places, {"htm", "rtf"}, out, err);
    }
    // Lists the whole folder of the user file, so that stray temporary files or unwanted backups
    // show up. The folder must exist, or the iterator throws.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(places.userFile).parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    lexivo::test::ScratchFolder folder{"lexivo-mc"};
    // Must be declared after folder, since members are initialised in the order of declaration.
    const fs::path root = folder.Root();
    McPlaces places;
    MemorySink out, err;
};

TEST_F(McFolder, CreatesTheUserFileFromTheSystemOneThenLeavesItAlone) {
    ASSERT_EQ(Run(), 0) << err.text;
    EXPECT_EQ(err.text, "");
    EXPECT_EQ(Read(places.userFile), Edit(SystemFile, {"htm", "rtf"}));
    EXPECT_NE(out.text.find("Created " + places.userFile + " from " + places.systemFiles[1]),
              std::string::npos)
        << out.text;
    EXPECT_NE(out.text.find(".htm, .rtf"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("not on PATH"), std::string::npos) << out.text;

    const std::string first = Read(places.userFile);
    ASSERT_EQ(Run(), 0) << err.text;
    EXPECT_EQ(Read(places.userFile), first);
    EXPECT_EQ(Files(), std::vector<std::string>{"mc.ext.ini"});  // no backup, no leftovers
    EXPECT_NE(out.text.find("nothing changed"), std::string::npos) << out.text;
}

// With .bak taken, the old content must go to .bak.1 and the earlier backup must survive. The rtf
// command comes from the user's own [mine] section, not from the system file.
TEST_F(McFolder, ChangedFileKeepsItsModeAndABackup) {
    fs::create_directories(fs::path(places.userFile).parent_path());
    const std::string mine = "[mc.ext.ini]\nVersion=4.0\n\n[mine]\nShell=.rtf\nOpen=my-rtf %f\n";
    Write(places.userFile, mine);
    chmod(places.userFile.c_str(), 0600);
    Write(places.userFile + ".bak", "an older backup");
    ASSERT_EQ(Run(), 0) << err.text;
    EXPECT_EQ(Read(places.userFile), Edit(mine, {"htm", "rtf"}));
    EXPECT_NE(Read(places.userFile).find("Open=my-rtf %f\n" + View), std::string::npos);
    EXPECT_EQ(Read(places.userFile + ".bak"), "an older backup");
    EXPECT_EQ(Read(places.userFile + ".bak.1"), mine);
    EXPECT_NE(out.text.find(places.userFile + ".bak.1"), std::string::npos) << out.text;
    struct stat info;
    ASSERT_EQ(stat(places.userFile.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions, here 0600 as set before the
    // run.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"mc.ext.ini", "mc.ext.ini.bak", "mc.ext.ini.bak.1"}));
}

// The new text must be written to the link's target; replacing the link with a plain file would
// cut it off from the real one. The backup is expected beside the target too.
TEST_F(McFolder, ALinkedFileStaysALink) {
    fs::create_directories(fs::path(places.userFile).parent_path());
    const fs::path real = root / "dotfiles-mc.ext.ini";
    Write(real, SystemFile);
    fs::create_symlink(real, places.userFile);
    ASSERT_EQ(Run(), 0) << err.text;
    EXPECT_TRUE(fs::is_symlink(places.userFile));
    EXPECT_EQ(Read(real), Edit(SystemFile, {"htm", "rtf"}));
    EXPECT_EQ(Read(real.string() + ".bak"), SystemFile);
}

// A refusal returns 1, prints one line to err and nothing to out, and leaves the disk as it was:
// no user file is created, and an existing one keeps its content and gets no backup.
TEST_F(McFolder, RefusesWhatItCannotEdit) {
    const struct {
        const char* what;
        std::string user;                 // "" : no user file
        std::vector<std::string> system;  // the template candidates
        const char* message;
    } cases[] = {
        {"no system file", "", {"/nonexistent/mc.ext.ini"}, "is mc installed?"},
        {"user file of another format", "regex/\\.rtf$\n\tView=cat %f\n", {}, "Version=4.0"},
        {"system file of another format", "", {"SELF"}, "Version=4.0"},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so the user file of the case before has to go first.
        fs::remove_all(fs::path(places.userFile).parent_path());
        places.systemFiles = c.system;
        // SELF is a marker, replaced by a file of another format written in the scratch folder.
        if (!c.system.empty() && c.system[0] == "SELF") {
            Write(root / "old.ini", "[html]\nView=cat\n");
            places.systemFiles = {(root / "old.ini").string()};
        }
        if (!c.user.empty()) {
            fs::create_directories(fs::path(places.userFile).parent_path());
            Write(places.userFile, c.user);
        }
        EXPECT_EQ(Run(), 1) << c.what;
        EXPECT_NE(err.text.find(c.message), std::string::npos) << c.what << ": " << err.text;
        // The first newline must be the last character. An empty text would pass this too, as both
        // sides become npos, but the message check above rules that out.
        EXPECT_EQ(err.text.find('\n'), err.text.size() - 1) << c.what;  // one line
        EXPECT_EQ(out.text, "") << c.what;
        if (c.user.empty()) {
            EXPECT_FALSE(fs::exists(places.userFile)) << c.what;
        } else {
            EXPECT_EQ(Read(places.userFile), c.user) << c.what;
            EXPECT_EQ(Files(), std::vector<std::string>{"mc.ext.ini"}) << c.what;
        }
    }
    // An empty path is what UserExtFile gives when no folder is known, and the message must then
    // mention HOME.
    places.userFile.clear();
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(err.text.find("HOME"), std::string::npos) << err.text;
}

}  // namespace
}  // namespace viewer
