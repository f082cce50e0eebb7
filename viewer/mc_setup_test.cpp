/*
 * Checks the editing of mc extension files in two layers: first as text, through
 * AddViewerSections, RemoveViewerSections and the pattern matcher, then as whole runs of
 * RunMcSetup and RunMcRemove on files in a scratch folder. Some text tests spell the expected
 * sections out byte by byte; the file tests then use the Edit helper to work out what a file must
 * hold, so they rely on the text tests for the layout. SystemFile and UserFile are shared
 * constants, and a test that needs a variant changes its own copy. Two tests also read
 * /etc/mc/mc.ext.ini when it is there, so what they cover depends on the machine.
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

// Written out instead of built from McViewCommand, as Begin and End are instead of using
// McBeginLine and McEndLine, so that a change to one of those constants fails here. A changed
// opening or closing line matters most, because removal has to find it in files written before the
// change.
const std::string View = "View=%view{ascii} lexivo-view %f || cat %f\n";
const std::string Begin =
    "# Added by lexivo-view --mc-setup: F3 shows these files as text; lexivo-view --mc-remove "
    "takes them out.\n";
// Holds its own line break, so erasing End from a text takes out the whole line. The header-only
// case cuts that break off again: a text that came without a final line end is expected to have
// none after the edit either.
const std::string End = "# End of the sections of lexivo-view --mc-setup.\n";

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

// Returns the new text, and a failed edit is reported with its error but does not stop the calling
// test. Pass edit to look at added, present and removed as well; without it they are dropped.
std::string Edit(const std::string& text, const std::vector<std::string>& extensions,
                 McExtEdit* edit = nullptr) {
    // Declared outside the branch below so that the pointer to it stays valid up to the return,
    // which copies the text out.
    McExtEdit local;
    if (edit == nullptr) edit = &local;
    std::string error;
    EXPECT_TRUE(AddViewerSections(text, extensions, edit, &error)) << error;
    return edit->text;
}

// The file name judged for htm is file.htm, which the pattern \.html?$ of [html] matches because
// its l is optional, so htm takes over the Open of [html]. The View of that section is not taken
// over, since the viewer's own replaces it.
TEST(McExtIni, SectionsGoBeforeTheFirstSectionAndItsComment) {
    McExtEdit edit;
    const std::string text = Edit(SystemFile, {"htm", "rtf"}, &edit);
    const std::string expected =
        "# Midnight Commander 4.0 extension file\n"
        "\n"
        "[mc.ext.ini]\n"
        "Version=4.0\n"
        "\n" +
        Begin +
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
        View + "\n" + End + "\n" + SystemFile.substr(SystemFile.find("### GIT"));
    // The whole text is compared, so this also fixes the blank lines: one after each section and
    // one after the closing line. The added block ends before "### GIT", not before [gitfs
    // changeset], which keeps that comment next to the section it describes.
    EXPECT_EQ(text, expected);
    EXPECT_EQ(edit.added, (std::vector<std::string>{"htm", "rtf"}));
    EXPECT_TRUE(edit.present.empty());
}

TEST(McExtIni, EachSectionKeepsTheCommandsOfTheSectionItHides) {
    const struct {
        const char* extension;
        std::string commands;  // the lines between ShellIgnoreCase and View
    } cases[] = {
        {"html", "Open=/usr/lib/mc/ext.d/web.sh open html\n"},  // by Regex, any case
        {"rtf", "Open=/usr/lib/mc/ext.d/doc.sh open msdoc\n"},  // by Shell
        {"wpd", "Open=\n"},  // past the section that also needs `file`: [Default]
        {"msg", "Open=\n"},  // nothing matches: [Default]
        {"pkt", "Open=\n"},  // Shell=.PKT is case-sensitive
    };
    // Head, commands and View are searched for as one piece, so an extra line between them fails
    // too. For html, a stray Edit line after the Open would break the match.
    for (const auto& c : cases) {
        const std::string text = Edit(SystemFile, {c.extension});
        const std::string head = std::string("[lexivo-view ") + c.extension + "]\nShell=." +
                                 c.extension + "\nShellIgnoreCase=true\n";
        EXPECT_NE(text.find(head + c.commands + View), std::string::npos) << c.extension;
    }
    // Through an Include, both commands.
    std::string withCase = SystemFile;
    // The 10 is the length of "Shell=.PKT". In lower case the section matches file.pkt, so its
    // Include=packets now leads to [Include/packets], which supplies both Open and Edit; in the
    // table above the same section was passed over and [Default] answered.
    withCase.replace(withCase.find("Shell=.PKT"), 10, "Shell=.pkt");
    EXPECT_NE(Edit(withCase, {"pkt"})
                  .find("ShellIgnoreCase=true\nOpen=packet-open %f\nEdit="
                        "packet-edit %f\n" +
                        View),
              std::string::npos);
}

// Running the setup again on its own output has to give the same bytes, with the extensions
// reported as present instead of added. The file tests build on this when they expect a second run
// to leave the file alone.
TEST(McExtIni, SecondRunChangesNothingAndAMissingTypeIsAdded) {
    McExtEdit edit;
    const std::string once = Edit(SystemFile, {"htm", "rtf"});
    EXPECT_EQ(Edit(once, {"htm", "rtf"}, &edit), once);
    EXPECT_TRUE(edit.added.empty());
    EXPECT_EQ(edit.present, (std::vector<std::string>{"htm", "rtf"}));

    // The request names msg between htm and rtf, but sections already in the text are not
    // reordered, so the new one lands behind rtf.
    const std::string twice = Edit(once, {"htm", "msg", "rtf"}, &edit);
    EXPECT_EQ(edit.added, std::vector<std::string>{"msg"});
    // After the sections there already, still before the system's.
    const std::size_t rtf = twice.find("[lexivo-view rtf]");
    // If the rtf or msg section were missing, its position would be npos, the largest value, and
    // one of the two comparisons with msg below would fail.
    const std::size_t msg = twice.find("[lexivo-view msg]");
    const std::size_t git = twice.find("### GIT Repo");
    EXPECT_LT(rtf, msg);
    EXPECT_LT(msg, git);
    EXPECT_EQ(Edit(twice, {"htm", "msg", "rtf"}), twice);
}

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
    // Both variables are fresh for each case, so the second check proves that an error text is set
    // exactly when the call returns false.
    for (const auto& c : cases) {
        McExtEdit edit;
        std::string error;
        EXPECT_EQ(AddViewerSections(c.text, {"rtf"}, &edit, &error), c.ok) << c.what;
        EXPECT_EQ(error.empty(), c.ok) << c.what;
    }
    // Appended when there is no other section.
    EXPECT_EQ(Edit("[mc.ext.ini]\nVersion=4.0", {"rtf"}),
              "[mc.ext.ini]\nVersion=4.0\n" + Begin +
                  "[lexivo-view rtf]\nShell=.rtf\nShellIgnoreCase=true\n" + View + "\n" +
                  End.substr(0, End.size() - 1));
}

// Runs the edit on the extension file of the mc installed here, which is larger and more varied
// than the fixtures. It is skipped where that file cannot be opened, so a pass on a machine
// without mc says nothing about it.
TEST(McExtIni, TheInstalledSystemFile) {
    std::ifstream in("/etc/mc/mc.ext.ini");
    if (!in) GTEST_SKIP() << "mc is not installed";
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named system instead of a string.
    const std::string system((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    McExtEdit edit;
    const std::string text = Edit(system, {"htm", "html", "msg", "pkt", "rtf", "wpd"}, &edit);
    EXPECT_EQ(edit.added.size(), 6u);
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

// Each case is a pattern, the case flag and a file name. A result of false covers three outcomes
// that callers cannot tell apart: no match, a pattern that does not compile, and a search given
// up. A matcher without a limit would show here as a test that does not end, not as a wrong value.
TEST(McExtIni, PatternsAreJudgedAsPcreInBoundedTime) {
    const struct {
        const char* pattern;
        bool ignoreCase;
        const char* name;
        bool finds;
    } cases[] = {
        {"(?i)\\.RTF$", false, "file.rtf", true},         // inline flag
        {"(?<!\\.bak)\\.rtf$", false, "file.rtf", true},  // look-behind
        {"(?<!\\.bak)\\.rtf$", false, "file.bak.rtf", false},
        {"\\.RTF$", true, "file.rtf", true},  // RegexIgnoreCase
        {"\\.RTF$", false, "file.rtf", false},
        {"\\.t(ar\\.lzma|lz)$", false, "a.tlz", true},  // mc's own example
        {"^\\[git\\]", false, "file.rtf", false},
        {"f.le", false, "f\nle", true},         // "." takes every byte
        {"\\xe9", false, "caf\xe9.rtf", true},  // bytes, not UTF-8
        {"(", false, "file.rtf", false},        // does not compile
        {"s?****************h", false, "file.rtf", false},
        {"a{99999999999999999999}", false, "file.rtf", false},
        // Backtracking that has no end in practice: stopped, no match.
        {"(\\w*)*(\\w*)*(\\w*)*(\\w*)*(\\w*)*(\\w*)*(\\w*)*[.]$", false, "file_name_long_one.rtf",
         false},
        {"^(a|aa)+$", false, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
    };
    // The last pattern shows why a limit is needed. A run of a's can be split into pieces of one
    // and two letters in many ways, 8 for five letters and about 1.6 times as many for each
    // further one, and the final b makes every split fail only at its end.
    for (const auto& c : cases) {
        EXPECT_EQ(McRegexFinds(c.pattern, c.ignoreCase, c.name), c.finds) << c.pattern;
    }
}

// A user's file whose sections mc picks by Type, by Regex and by [Default].
const std::string UserFile =
    "[mc.ext.ini]\n"
    "Version=4.0\n"
    "\n"
    "[folders]\n"
    "Directory=.*\n"
    "Open=folder-open\n"
    "\n"
    "[by-type]\n"
    "Type=^WordPerfect\n"
    "TypeIgnoreCase=true\n"
    "Open=type-open %f\n"
    "Edit=type-edit %f\n"
    "\n"
    "[by-regex]\n"
    "Regex=(?i)(?<!\\.bak)\\.RTF$\n"
    "Shell=.never\n"
    "Open=regex-open %f\n"
    "\n"
    "[slow]\n"
    "Regex=s?****************h\n"
    "Open=never\n"
    "\n"
    "[huge]\n"
    "Regex=a{99999999999999999999}\n"
    "Open=never\n"
    "\n"
    "[html-typed]\n"
    "Shell=.htm\n"
    "Type=^HTML\n"
    "Include=web\n"
    "\n"
    "[pkt]\n"
    "Shell=.pkt\n"
    "Include=nowhere\n"
    "\n"
    "[Include/web]\n"
    "Open=web-open %f\n"
    "\n"
    "[Default]\n"
    "Open=default-open %f\n"
    "Edit=default-edit %f\n"
    "\n"
    "[by-regex]\n"
    "Edit=regex-edit %f\n";

// Trace for rtf: [folders] has only a Directory key and is passed over. [by-type] depends on the
// output of `file`, so a copy of it is kept. [by-regex] matches file.rtf through its (?i) although
// its Shell=.never does not, and gives Open=regex-open; the second group of the same name at the
// end of the file adds Edit=regex-edit. For htm and pkt the search goes on past [slow] and [huge],
// whose patterns must count as no match.
TEST(McExtIni, EachTypeGetsTheCommandsMcWouldHavePicked) {
    // What a copy of [by-type] holds below its header line. EXTS is a placeholder that typed()
    // replaces with the extensions the copy serves.
    const std::string byType =
        "Type=^WordPerfect\nTypeIgnoreCase=true\nRegex=\\.(EXTS)$\nRegexIgnoreCase=true\n"
        "Open=type-open %f\nEdit=type-edit %f\n" +
        View + "\n";
    // Takes the extensions twice because they are written in two ways: separated by spaces in the
    // section name, and as alternatives of a pattern in the Regex. For c++ the name keeps "c++",
    // while the pattern needs c\+\+, as a bare + would mean repetition.
    auto typed = [&](const std::string& extensions, const std::string& alternatives) {
        std::string text = "[lexivo-view " + extensions + ": by-type]\n" + byType;
        return text.replace(text.find("EXTS"), 4, alternatives);
    };
    // The original section has Shell=.htm and Include=web. In the copy a Regex stands in for the
    // Shell key, and the Include is resolved to the Open line of [Include/web].
    const std::string htmlTyped =
        "[lexivo-view htm: html-typed]\nType=^HTML\nRegex=\\.(htm)$\nRegexIgnoreCase=true\n"
        "Open=web-open %f\n" +
        View + "\n";
    // The commands go in as whole lines with their line ends, between ShellIgnoreCase and View.
    auto main = [&](const std::string& extension, const std::string& commands) {
        return "[lexivo-view " + extension + "]\nShell=." + extension + "\nShellIgnoreCase=true\n" +
               commands + View + "\n";
    };
    const std::string byDefault = "Open=default-open %f\nEdit=default-edit %f\n";
    const struct {
        std::vector<std::string> extensions;
        std::string sections;  // everything added for them
    } cases[] = {
        // By Regex in PCRE syntax; the later [by-regex] adds its Edit. The
        // section by Type comes first, kept for the files `file` calls
        // WordPerfect.
        {{"rtf"}, typed("rtf", "rtf") + main("rtf", "Open=regex-open %f\nEdit=regex-edit %f\n")},
        // Type and Shell together, commands through an Include; then
        // [Default] for the rest.
        {{"htm"}, typed("htm", "htm") + htmlTyped + main("htm", byDefault)},
        // An Include that names no section: [Default].
        {{"pkt"}, typed("pkt", "pkt") + main("pkt", byDefault)},
        // Together: one copy of a typed section for all the types it stands
        // before, in the file's order, then the main sections.
        {{"htm", "pkt", "rtf"},
         typed("htm pkt rtf", "htm|pkt|rtf") + htmlTyped + main("htm", byDefault) +
             main("pkt", byDefault) + main("rtf", "Open=regex-open %f\nEdit=regex-edit %f\n")},
        {{"c++"}, typed("c++", "c\\+\\+") + main("c++", byDefault)},
    };
    // The text is compared from its first to its last byte, so an unexpected copy of a section, or
    // one in the wrong order, fails as surely as a missing one.
    for (const auto& c : cases) {
        const std::string text = Edit(UserFile, c.extensions);
        EXPECT_EQ(text, "[mc.ext.ini]\nVersion=4.0\n\n" + Begin + c.sections + End + "\n" +
                            UserFile.substr(UserFile.find("[folders]")))
            << c.extensions[0];
    }
}

// For msg, [a] depends on the output of `file` and [b] matches by Shell, and both say Open=same. A
// copy of [a] would lead to the same commands as the main section, so none is expected.
TEST(McExtIni, ATypedSectionLikeTheMainOneIsLeftOut) {
    const std::string text =
        "[mc.ext.ini]\nVersion=4.0\n[a]\nType=^X\nOpen=same\n[b]\nShell=.msg\nOpen=same\n";
    const std::string edited = Edit(text, {"msg"});
    EXPECT_EQ(edited.find("[lexivo-view msg: a]"), std::string::npos) << edited;
    EXPECT_NE(edited.find("[lexivo-view msg]\nShell=.msg\nShellIgnoreCase=true\nOpen=same\n"),
              std::string::npos)
        << edited;
}

// Setup followed by removal must give back the exact bytes, including a missing final line end and
// a comment that stands directly above the first section.
TEST(McExtIni, RemovingGivesTheOriginalBack) {
    std::string system = SystemFile;
    std::ifstream in("/etc/mc/mc.ext.ini");
    // The installed file takes the place of the fixture only when it can be opened, so this case
    // is run on every machine.
    if (in) system.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"the system's", system},
        {"a user's", UserFile},
        {"header only, no line end", "[mc.ext.ini]\nVersion=4.0"},
        {"header only", "[mc.ext.ini]\nVersion=4.0\n"},
        {"comment right above", "[mc.ext.ini]\nVersion=4.0\n# mine\n[a]\nShell=.rtf\n"},
    };
    for (const auto& c : cases) {
        // Added in two runs, taken out in one.
        std::string once = Edit(c.text, {"htm", "rtf"});
        std::string twice = Edit(once, {"htm", "msg", "rtf", "wpd"});
        // Makes sure the second run did add msg and wpd; otherwise the loop below would test the
        // same text twice.
        ASSERT_NE(twice, once) << c.what;
        for (const std::string* edited : {&once, &twice}) {
            McExtEdit edit;
            std::string error;
            ASSERT_TRUE(RemoveViewerSections(*edited, &edit, &error)) << c.what << error;
            EXPECT_TRUE(edit.removed) << c.what;
            EXPECT_EQ(edit.text, c.text) << c.what;
        }
        // Nothing to take out: the text as it is.
        McExtEdit edit;
        std::string error;
        // Having nothing to take out counts as success: the call returns true and only removed
        // tells the difference.
        ASSERT_TRUE(RemoveViewerSections(c.text, &edit, &error)) << c.what;
        EXPECT_FALSE(edit.removed) << c.what;
        EXPECT_EQ(edit.text, c.text) << c.what;
    }
}

TEST(McExtIni, AnEarlierViewersSectionsAreReplacedOrRemoved) {
    // As the earlier setup wrote them: a comment line, no closing line.
    const std::size_t git = SystemFile.find("### GIT");
    // The old form differs in three ways: a shorter opening line, no "|| cat %f" in the View lines
    // and no closing line. Its rtf section also lacks an Open command.
    const std::string earlier =
        SystemFile.substr(0, git) +
        "# Added by lexivo-view --mc-setup: F3 shows these files as text.\n"
        "[lexivo-view htm]\nShell=.htm\nShellIgnoreCase=true\n"
        "Open=/usr/lib/mc/ext.d/web.sh open html\nView=%view{ascii} lexivo-view %f\n\n"
        "[lexivo-view rtf]\nShell=.rtf\nShellIgnoreCase=true\nView=%view{ascii} lexivo-view "
        "%f\n\n" +
        SystemFile.substr(git);
    McExtEdit edit;
    // The result must equal a setup on the untouched system file. So the rtf section gets the Open
    // of the system's [rtf], which shows that the commands are worked out from the sections below
    // and not taken from the old block.
    EXPECT_EQ(Edit(earlier, {"htm", "rtf"}, &edit), Edit(SystemFile, {"htm", "rtf"}));
    // AddViewerSections sets removed too when it replaces old sections, and the extensions it
    // writes again count as added, not as present.
    EXPECT_TRUE(edit.removed);
    EXPECT_EQ(edit.added, (std::vector<std::string>{"htm", "rtf"}));
    std::string error;
    ASSERT_TRUE(RemoveViewerSections(earlier, &edit, &error)) << error;
    EXPECT_TRUE(edit.removed);
    EXPECT_EQ(edit.text, SystemFile);
}

TEST(McExtIni, EveryBlockOfAnEarlierViewersSectionsIsTakenOut) {
    // Two runs of the earlier setup, one above the other: a second setup
    // after the first must find nothing more to do.
    const std::size_t git = SystemFile.find("### GIT");
    const std::string block =
        "# Added by lexivo-view --mc-setup: F3 shows these files as text.\n"
        "[lexivo-view rtf]\nShell=.rtf\nShellIgnoreCase=true\nView=%view{ascii} lexivo-view "
        "%f\n\n";
    // The same block twice in a row. If only the first were taken out, the leftover rtf section
    // would remain in the text and the comparison with a fresh setup would fail.
    const std::string earlier = SystemFile.substr(0, git) + block + block + SystemFile.substr(git);
    McExtEdit edit;
    const std::string once = Edit(earlier, {"htm", "rtf"}, &edit);
    EXPECT_TRUE(edit.removed);
    EXPECT_EQ(once, Edit(SystemFile, {"htm", "rtf"}));
    EXPECT_EQ(Edit(once, {"htm", "rtf"}), once);
    std::string error;
    ASSERT_TRUE(RemoveViewerSections(earlier, &edit, &error)) << error;
    EXPECT_EQ(edit.text, SystemFile);
}

TEST(McExtIni, AnOpeningLineWithoutItsClosingLineIsLeftAlone) {
    std::string text = Edit(SystemFile, {"rtf"});
    // With its closing line gone, nothing marks where the block ends, and cutting up to a guess
    // could take the user's own sections along. Adding is refused as well as removing.
    text.erase(text.find(End), End.size());
    McExtEdit edit;
    std::string error;
    EXPECT_FALSE(RemoveViewerSections(text, &edit, &error));
    EXPECT_NE(error.find("is missing"), std::string::npos) << error;
    EXPECT_FALSE(AddViewerSections(text, {"htm"}, &edit, &error));
}

// An XDG folder that is empty or relative is ignored in favour of the home folder, and an empty
// home counts as unknown. The empty result is what RunMcSetup later reports as a missing HOME.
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
    // The first system file does not exist, so a run has to go on to the second. The folders of
    // the user's file are not created here, which leaves that to the setup, and the search path
    // holds no lexivo-view, which brings up the note about PATH.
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
    // Empties both sinks first, so that checks see the output of this run alone. Tests that call
    // RunMcRemove directly have to clear them on their own.
    int Run() {
        out.text.clear();
        err.text.clear();
        return RunMcSetup(places, {"htm", "rtf"}, out, err);
    }
    // Lists everything in the folder of the user's file, so a forgotten temporary file shows up.
    // The names are sorted because a directory is read in no fixed order. The folder has to exist,
    // or the iterator throws.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(places.userFile).parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay above root: members are initialised in the order they are declared, and root is
    // read from this one.
    lexivo::test::ScratchFolder folder{"lexivo-mc"};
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

TEST_F(McFolder, ChangedFileKeepsItsModeAndABackup) {
    fs::create_directories(fs::path(places.userFile).parent_path());
    const std::string mine = "[mc.ext.ini]\nVersion=4.0\n\n[mine]\nShell=.rtf\nOpen=my-rtf %f\n";
    Write(places.userFile, mine);
    // A mode narrower than the usual default, so a replacement file created without copying the
    // mode would be noticed.
    chmod(places.userFile.c_str(), 0600);
    // The first backup name is taken, so the new backup has to go to .bak.1 and leave this one as
    // it is.
    Write(places.userFile + ".bak", "an older backup");
    ASSERT_EQ(Run(), 0) << err.text;
    EXPECT_EQ(Read(places.userFile), Edit(mine, {"htm", "rtf"}));
    // In the user's own section no View follows the Open, so this pair can only come from the
    // added rtf section.
    EXPECT_NE(Read(places.userFile).find("Open=my-rtf %f\n" + View), std::string::npos);
    EXPECT_EQ(Read(places.userFile + ".bak"), "an older backup");
    EXPECT_EQ(Read(places.userFile + ".bak.1"), mine);
    EXPECT_NE(out.text.find(places.userFile + ".bak.1"), std::string::npos) << out.text;
    struct stat info;
    ASSERT_EQ(stat(places.userFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"mc.ext.ini", "mc.ext.ini.bak", "mc.ext.ini.bak.1"}));
}

TEST_F(McFolder, ALinkedFileStaysALink) {
    fs::create_directories(fs::path(places.userFile).parent_path());
    const fs::path real = root / "dotfiles-mc.ext.ini";
    Write(real, SystemFile);
    fs::create_symlink(real, places.userFile);
    ASSERT_EQ(Run(), 0) << err.text;
    // Renaming a new file onto the link would replace the link itself. The setup therefore has to
    // work on the file it points to, and the backup is expected beside that file, not beside the
    // link.
    EXPECT_TRUE(fs::is_symlink(places.userFile));
    EXPECT_EQ(Read(real), Edit(SystemFile, {"htm", "rtf"}));
    EXPECT_EQ(Read(real.string() + ".bak"), SystemFile);
}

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
        // Each case starts without a user file or backups from the one before.
        fs::remove_all(fs::path(places.userFile).parent_path());
        places.systemFiles = c.system;
        // SELF marks the case whose template has to be written into the scratch folder first.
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
        // The first line break is also the last character, so the message is exactly one line.
        EXPECT_EQ(err.text.find('\n'), err.text.size() - 1) << c.what;  // one line
        EXPECT_EQ(out.text, "") << c.what;
        if (c.user.empty()) {
            EXPECT_FALSE(fs::exists(places.userFile)) << c.what;
        } else {
            EXPECT_EQ(Read(places.userFile), c.user) << c.what;
            EXPECT_EQ(Files(), std::vector<std::string>{"mc.ext.ini"}) << c.what;
        }
    }
    places.userFile.clear();
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(err.text.find("HOME"), std::string::npos) << err.text;
}

TEST_F(McFolder, AFullDiskChangesNothing) {
    // The writer fails at one of its steps as a full disk makes it fail.
    enum Step { BackupWrite, NewWrite, BackupRename, NewRename };
    const platform::ErrorCode full = platform::ErrorDiskFull;
    for (const Step failing : {BackupWrite, NewWrite, BackupRename, NewRename}) {
        fs::remove_all(fs::path(places.userFile).parent_path());
        fs::create_directories(fs::path(places.userFile).parent_path());
        Write(places.userFile, SystemFile);
        // The counters start anew for each failing step. They tell the steps apart by order alone:
        // the first write and the first rename belong to the backup, the second ones to the new
        // file. A setup that changed this order would need the test changed too.
        int writes = 0, renames = 0;
        // Kept apart from places.writer, because the replacements below still call the real
        // functions for the steps that are to succeed.
        const McFileWriter real = PlatformFileWriter();
        places.writer = real;
        places.writer.writeBeside = [&](const std::string& path, std::string_view bytes,
                                        std::uint32_t mode, std::string* temporary) {
            const int step = writes++ == 0 ? BackupWrite : NewWrite;
            if (step == failing) return full;
            return real.writeBeside(path, bytes, mode, temporary);
        };
        places.writer.rename = [&](const std::string& from, const std::string& to) {
            const int step = renames++ == 0 ? BackupRename : NewRename;
            if (step == failing) return full;
            return real.rename(from, to);
        };
        EXPECT_EQ(Run(), 1) << failing;
        EXPECT_NE(err.text.find(": No space left on device; nothing changed\n"), std::string::npos)
            << failing << ": " << err.text;
        EXPECT_EQ(err.text.find('\n'), err.text.size() - 1) << failing;  // one line
        EXPECT_EQ(out.text, "") << failing;
        EXPECT_EQ(Read(places.userFile), SystemFile) << failing;
        // The hardest case is NewRename: by then the backup already has its final name, yet the
        // folder must hold the user's file alone, so the setup has to take the backup away again.
        EXPECT_EQ(Files(), std::vector<std::string>{"mc.ext.ini"}) << failing;
    }
}

TEST_F(McFolder, RemoveTakesTheSectionsOutWithABackup) {
    // No file, a file without the sections: nothing changes.
    ASSERT_EQ(RunMcRemove(places, out, err), 0) << err.text;
    EXPECT_NE(out.text.find("does not exist; nothing changed."), std::string::npos) << out.text;
    EXPECT_FALSE(fs::exists(places.userFile));
    fs::create_directories(fs::path(places.userFile).parent_path());
    Write(places.userFile, UserFile);
    out.text.clear();
    ASSERT_EQ(RunMcRemove(places, out, err), 0) << err.text;
    EXPECT_NE(out.text.find("has no sections of lexivo-view; nothing changed."), std::string::npos)
        << out.text;
    EXPECT_EQ(Files(), std::vector<std::string>{"mc.ext.ini"});

    // This run saves the file without sections as .bak, which is why the removal below has to put
    // its own backup in .bak.1.
    ASSERT_EQ(Run(), 0) << err.text;
    const std::string withSections = Read(places.userFile);
    out.text.clear();
    ASSERT_EQ(RunMcRemove(places, out, err), 0) << err.text;
    EXPECT_EQ(err.text, "");
    EXPECT_EQ(Read(places.userFile), UserFile);
    EXPECT_EQ(Read(places.userFile + ".bak.1"), withSections);
    EXPECT_NE(out.text.find(places.userFile + ".bak.1"), std::string::npos) << out.text;

    // A closing line gone: refused, file untouched.
    std::string broken = withSections;
    broken.erase(broken.find(End), End.size());
    Write(places.userFile, broken);
    EXPECT_EQ(RunMcRemove(places, out, err), 1);
    EXPECT_NE(err.text.find("is missing; nothing changed"), std::string::npos) << err.text;
    EXPECT_EQ(Read(places.userFile), broken);
}

// Standard output that refuses the report: the change stands, and the run
// ends in status 1 with the write error, as every other text of the
// program's does.
TEST_F(McFolder, AReportStandardOutputRefusesEndsInTheWriteError) {
    test::RefusingSink refusing;
    const std::string WriteError = "lexivo-view: write error on standard output\n";
    // The rows build on each other and must keep their order: the second creates the file, the
    // third finds its sections there, the fourth takes them out, and the last meets a file without
    // any.
    const struct {
        const char* what;
        bool setup;
        bool changes;  // the user's file is written
    } cases[] = {
        {"remove, no file", false, false},
        {"setup, file created", true, true},
        {"setup, nothing to add", true, false},
        {"remove, sections taken out", false, true},
        {"remove, no sections", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing file reads as empty text, so creating it counts as a change in the comparison
        // at the end of the loop.
        const std::string before = fs::exists(places.userFile) ? Read(places.userFile) : "";
        err.text.clear();
        const int status = c.setup ? RunMcSetup(places, {"htm", "rtf"}, refusing, err)
                                   : RunMcRemove(places, refusing, err);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.text, WriteError);
        const std::string after = fs::exists(places.userFile) ? Read(places.userFile) : "";
        EXPECT_EQ(after != before, c.changes);
    }
}

}  // namespace
}  // namespace viewer
