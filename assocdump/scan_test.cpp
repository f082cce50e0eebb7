/*
 * Checks the text that the association scan writes, first over registries and files held in
 * memory, then over the machine's own. ScanTest gives each test a scratch folder, and its Run
 * exports into one file there and returns the file's whole content. A shared table of cases is
 * filled into a registry and also rendered as the expected text; the same table later goes through
 * the machine fixture. Other tests cover write modes and failing files, and random registries set
 * the indexed class search against the literal one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "assocdump/registry_view.h"
#include "assocdump/scan.h"
#include "assocdump/testing/machine_fixture.h"
#include "assocdump/testing/memory_registry.h"
#include "assocdump/testing/reference_search.h"
#include "assocdump/testing/scan_cases.h"
#include "testing/files.h"

namespace fs = std::filesystem;
using namespace assocdump_test;

namespace {

const std::string kClasses = "Software\\CLASSES\\";
const std::string kShortSpaced = "C:\\PROGRA~1\\LEXIVO~1\\view.exe";

using lexivo::test::ReadBytes;
using lexivo::test::WriteBytes;

// Builds the expected file text from the table. Without a short form it falls back to the long
// path, as TakeProgram does. The field is written as it stands, so the table has to hold it
// already padded to 6 characters.
std::string Render(const std::vector<Entry>& entries, assocdump::FileView& files) {
    std::string out;
    for (const Entry& e : entries) {
        std::string shortPath;
        if (!files.ShortPath(e.program, &shortPath)) shortPath = e.program;
        out += ";" + e.className + "\r\n" + e.field + "{" + shortPath + " !.!}\r\n";
    }
    return out;
}

void Fill(assocdump::MemoryRegistry* registry, const Case& c) {
    // Added on its own so that the class list key is there even for a case without values.
    registry->AddKey("Software\\Classes");
    for (const Value& v : c.values) {
        if (v.kind == Kind::Dword)
            registry->SetOther(kClasses + v.key, v.name);
        else if (v.kind == Kind::EmptyBinary || v.kind == Kind::EmptyDword)
            registry->SetEmpty(kClasses + v.key, v.name);
        else
            registry->SetString(kClasses + v.key, v.name, v.data);
    }
}

void AddFiles(assocdump::MemoryFiles* files) {
    files->AddFile(kViewer);
    files->AddFile(kSpaced, kShortSpaced);
}

class ScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.Root().string();
        file_ = scratch_ / "fm.ext";
    }
    // Returns the whole file, so in mode 1 the result also holds what was there before the run.
    std::string Run(assocdump::RegistryView& registry, assocdump::FileView& files,
                    ExtensionSearch search = ExtensionSearch::Indexed, int mode = 0) {
        ExportWith(search, registry, files, file_, mode);
        return ReadBytes(file_);
    }
    lexivo::test::ScratchFolder scratch_{"assocdump"};
    std::string dir_, file_;
};

// --- the table over the in-memory registry ---------------------------------

class ScanCaseTest : public ScanTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ScanCaseTest, WritesTheExpectedEntries) {
    const Case& c = Cases()[GetParam()];
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    Fill(&registry, c);
    AddFiles(&files);
    std::string expected = Render(c.expected, files);
    // Both runs use mode 0, which truncates the file, so the second comparison cannot pass on text
    // left by the first.
    EXPECT_EQ(Run(registry, files, ExtensionSearch::Literal), expected) << c.title;
    EXPECT_EQ(Run(registry, files, ExtensionSearch::Indexed), expected) << c.title;
}

// The parameter is an index into Cases(), so a case added to the table is run without a change
// here.
INSTANTIATE_TEST_SUITE_P(Table, ScanCaseTest, ::testing::Range<std::size_t>(0, Cases().size()));

TEST_F(ScanTest, QuotedCommandUsesTheShortForm) {
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    Fill(&registry, Cases()[0]);
    AddFiles(&files);
    // Spelled out instead of rendered, so this also pins the format itself: three blanks pad "lxq"
    // to 6 characters, and the opening quote of the command is gone.
    EXPECT_EQ(Run(registry, files), ";LexivoQuoted\r\nlxq   {" + kShortSpaced + " !.!}\r\n");
}

TEST_F(ScanTest, ProgramPathLimits) {
    // 256 characters fit the long-path buffer; 257 are skipped, not cut.
    std::string fits = "C:\\" + std::string(249, 'a') + ".exe";
    // 3 + 250 + 4 characters make 257, one more than MaxProgramPath.
    std::string tooLong = "C:\\" + std::string(250, 'b') + ".exe";
    ASSERT_EQ(fits.size(), 256u);
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    registry.SetString(kClasses + "AFits\\shell\\Open\\Command", "", fits);
    registry.SetString(kClasses + "ATooLong\\shell\\Open\\Command", "", tooLong);
    registry.SetString(kClasses + ".fit", "", "AFits");
    registry.SetString(kClasses + ".lng", "", "ATooLong");
    files.AddFile(fits);
    // The long path exists as a file too, so its length alone keeps it out.
    files.AddFile(tooLong);
    EXPECT_EQ(Run(registry, files), ";AFits\r\nfit   {" + fits + " !.!}\r\n");
}

TEST_F(ScanTest, NoShortFormWritesTheLongPath) {
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    Fill(&registry, Cases()[0]);
    files.AddFileWithoutShortForm(kSpaced);
    EXPECT_EQ(Run(registry, files), ";LexivoQuoted\r\nlxq   {" + kSpaced + " !.!}\r\n");
}

TEST_F(ScanTest, ShortFormWithExeIsTakenAgainUnchanged) {
    // ".exe" then ".EXE": the second cut works on "<short> !.!" and gives the same line.
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    registry.SetString(kClasses + "Both\\shell\\Open\\Command", "",
                       "\"C:\\Long Name\\tool.exe\" %1");
    registry.SetString(kClasses + ".bth", "", "Both");
    files.AddFile("C:\\Long Name\\tool.exe", "C:\\LONGNA~1\\TOOL.EXE");
    // The second pass cuts the command back to the short path and asks FileExists for it, so that
    // path is a file in its own right here. On a false answer the command would stay cut, without
    // its " !.!".
    files.AddFile("C:\\LONGNA~1\\TOOL.EXE");
    EXPECT_EQ(Run(registry, files), ";Both\r\nbth   {C:\\LONGNA~1\\TOOL.EXE !.!}\r\n");
}

// --- write modes and failures ----------------------------------------------

TEST_F(ScanTest, RewriteEmptiesAnExistingFileWhenNothingQualifies) {
    // This text has to go although no entry is written: "wb" truncates the file before the scan
    // reads its first key.
    WriteBytes(file_, "old line\r\n");
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    Fill(&registry, Cases()[2]);  // nothing qualifies
    EXPECT_EQ(Run(registry, files), "");
}

TEST_F(ScanTest, AddAppendsToTheFile) {
    WriteBytes(file_, ";mine\r\nzz    {C:\\Z.EXE !.!}\r\n");
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    Fill(&registry, Cases()[1]);
    AddFiles(&files);
    std::string entry = ";LexivoUpper\r\nlxu   {C:\\LEXIVO\\VIEWER.EXE !.!}\r\n";
    EXPECT_EQ(Run(registry, files, ExtensionSearch::Indexed, 1),
              ";mine\r\nzz    {C:\\Z.EXE !.!}\r\n" + entry);
    // Adding does not look at what the file already holds, so a second run repeats the entry.
    EXPECT_EQ(Run(registry, files, ExtensionSearch::Indexed, 1),
              ";mine\r\nzz    {C:\\Z.EXE !.!}\r\n" + entry + entry);
}

TEST_F(ScanTest, AddOnAMissingFileFailsAndCreatesNothing) {
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    Fill(&registry, Cases()[1]);
    AddFiles(&files);
    EXPECT_THROW(assocdump::ExportAssociationsFrom(registry, files, file_, 1),
                 assocdump::ExportError);
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ScanTest, MissingClassesKey) {
    assocdump::MemoryRegistry registry;  // no Software\Classes at all
    assocdump::MemoryFiles files;
    WriteBytes(file_, "kept\r\n");
    // Without the key the class list is empty, but the file is still opened and closed. The
    // appending run goes first because the rewriting one empties the file.
    EXPECT_EQ(Run(registry, files, ExtensionSearch::Indexed, 1), "kept\r\n");
    EXPECT_EQ(Run(registry, files, ExtensionSearch::Indexed, 0), "");
}

TEST_F(ScanTest, UncreatableFileFails) {
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
    std::string inMissingFolder = (fs::path(dir_) / "no-such-folder" / "fm.ext").string();
    EXPECT_THROW(assocdump::ExportAssociationsFrom(registry, files, inMissingFolder, 0),
                 assocdump::ExportError);
    // Mode 2 is neither rewrite nor add, so OutputFile throws before it opens anything.
    EXPECT_THROW(assocdump::ExportAssociationsFrom(registry, files, file_, 2),
                 assocdump::ExportError);
}

// A full device, as each target reaches it (Wine maps drive Z: to the root):
// the failure shows on every write path, whether a line's write meets it
// (many entries) or only the last flush does (one entry), in both modes.
TEST_F(ScanTest, WriteFailureIsReported) {
    struct Row {
        int mode;
        int entries;
    } rows[] = {{assocdump::WriteModeRewrite, 1},
                {assocdump::WriteModeRewrite, 5000},
                {assocdump::WriteModeAdd, 1},
                {assocdump::WriteModeAdd, 5000}};
    int devices = 0;
    for (const char* device : {"/dev/full", "Z:\\dev\\full"}) {
        // Opened for reading because that creates nothing where the device is missing.
        std::FILE* probe = std::fopen(device, "rb");
        if (!probe) continue;
        std::fclose(probe);
        ++devices;
        for (const Row& row : rows) {
            assocdump::MemoryRegistry registry;
            assocdump::MemoryFiles files;
            AddFiles(&files);
            // One entry stays in the stdio buffer until Close flushes it. With 5000, the class
            // lines alone, at 14 bytes or more each, come to over 70,000 bytes, so the buffer has
            // to be written out during WriteLine.
            for (int i = 0; i < row.entries; ++i) {
                std::string name = "LexivoFull" + std::to_string(i);
                registry.SetString(kClasses + Cmd(name), "", kViewer);
                // Without a dot key that names it the class would be skipped, and with nothing to
                // write no write could fail.
                registry.SetString(kClasses + ".f" + std::to_string(i), "", name);
            }
            EXPECT_THROW(assocdump::ExportAssociationsFrom(registry, files, device, row.mode),
                         assocdump::ExportError)
                << device << ", mode " << row.mode << ", " << row.entries << " entries";
        }
    }
    // With no device opened the loop has checked nothing, so the test is reported as skipped, not
    // passed.
    if (devices == 0) GTEST_SKIP() << "no full device here";
}

// The order of value names is the user's locale's, without regard to case.
TEST(ValueNameOrder, SortsWithoutCase) {
    // The default value has the empty name and must sort first, since ReadOpen takes the front of
    // the sorted names when match is empty.
    EXPECT_EQ(assocdump::CompareValueNames("", "A"), -1);
    EXPECT_EQ(assocdump::CompareValueNames("alpha", "ALPHA"), 0);
    EXPECT_LT(assocdump::CompareValueNames("Beta", "zed"), 0);
    EXPECT_LT(assocdump::CompareValueNames("alpha", "Beta"), 0);
}

TEST(ExtensionFieldTest, PadsToSixCharacters) {
    EXPECT_EQ(assocdump::ExtensionField(".c"), "c     ");
    // A lone dot leaves an empty name and so 6 blanks. The scan passes only names that begin with
    // a dot, so substr(1) stays in range.
    EXPECT_EQ(assocdump::ExtensionField("."), "      ");
    // Seven characters are kept whole: the field is padded, never cut.
    EXPECT_EQ(assocdump::ExtensionField(".torrent"), "torrent");
}

// --- the indexed search against the literal one ----------------------------

TEST_F(ScanTest, IndexedSearchMatchesLiteralOnRandomRegistries) {
    // The fixed seed gives the same registries on each run, so the round number in a failure is
    // enough to find the case again.
    std::mt19937 random(7);
    // These serve as keys and as value data, so a key can name another key or itself. "Cls1" and
    // "cls1" differ only in case, which matters because data is matched exactly, and a class first
    // named by a key without a dot is not written. The draws below use the array lengths 11 and 4
    // as plain numbers, so they must change with the arrays.
    const char* names[] = {".a",   ".B",   ".c", "-x",  "Cls1", "cls1",
                           "Cls2", "CLS3", ".",  ".dd", "zz"};
    const char* valueNames[] = {"", "A", "b", "Zed"};
    for (int round = 0; round < 300; ++round) {
        assocdump::MemoryRegistry registry;
        assocdump::MemoryFiles files;
        files.AddFile("C:\\P.EXE");
        registry.AddKey("Software\\Classes");
        for (const char* key : names) {
            if (random() % 3 == 0) continue;
            std::set<std::string> used;
            for (int v = 0, n = static_cast<int>(random() % 4); v < n; ++v) {
                std::string valueName = valueNames[random() % 4];
                // A value name drawn twice is dropped, so a key gets 0 to 3 values.
                if (!used.insert(valueName).second) continue;
                // About one value in five is not a string, which ends the reading of its key; both
                // searches must stop at the same place.
                if (random() % 5 == 0)
                    registry.SetOther(kClasses + key, valueName);
                else
                    registry.SetString(kClasses + key, valueName, names[random() % 11]);
            }
            if (random() % 2) {
                // Q.exe is not among the files, so about a quarter of the commands lead to no
                // entry.
                registry.SetString(kClasses + key + "\\shell\\Open\\Command", "",
                                   random() % 4 ? "C:\\P.EXE %1" : "C:\\Q.exe");
            }
        }
        std::string literal = Run(registry, files, ExtensionSearch::Literal);
        ASSERT_EQ(Run(registry, files, ExtensionSearch::Indexed), literal) << round;
    }
}

// --- the same table through the machine registry ---------------------------

// The classes a case mentions: the owners of its command keys.
std::set<std::string> ClassesOf(const Case& c) {
    std::set<std::string> classes;
    for (const Value& v : c.values) {
        // "Cls\shell\Open\Command" gives "Cls"; keys that only name a class have no such part and
        // are passed over.
        auto at = v.key.find("\\shell\\");
        if (at != std::string::npos) classes.insert(v.key.substr(0, at));
    }
    return classes;
}

// The comment and entry lines of the given classes, in file order.
std::string LinesOf(const std::string& file, const std::set<std::string>& classes) {
    std::string out;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find("\r\n", at);
        if (end == std::string::npos) break;
        // Entries are read as pairs of lines. In ";A\r\nb     {x}\r\n" end is 2, next is 13, and
        // the following pair starts at 15. An incomplete last pair is dropped.
        std::size_t next = file.find("\r\n", end + 2);
        if (next == std::string::npos) break;
        std::string comment = file.substr(at, end - at);
        if (!comment.empty() && comment[0] == ';' && classes.count(comment.substr(1))) {
            out += file.substr(at, next + 2 - at);
        }
        at = next + 2;
    }
    return out;
}

// One test, so that no two test processes share the machine registry's keys
// (on Windows they are written into the registry itself).
TEST_F(ScanTest, TableThroughTheMachineRegistry) {
    std::string why;
    bool ready = SetUpMachineFixture(Cases(), &why);
    // Declared before the assertion, which returns from the test on failure, so that a fixture set
    // up only in part is torn down too.
    struct Cleanup {
        ~Cleanup() { TearDownMachineFixture(Cases()); }
    } cleanup;
    ASSERT_TRUE(ready) << why;

    assocdump::ExportAssociations(file_, assocdump::WriteModeRewrite);
    // Kept in a string because the literal run below rewrites the same file.
    std::string file = ReadBytes(file_);
    assocdump::Machine machine = assocdump::OpenMachine();
    std::set<std::string> all;
    for (const Case& c : Cases()) {
        // The file holds the entries of the whole table, so each case is compared with the lines
        // of its own classes only. Short forms depend on the machine, hence Render asks the
        // machine's files for them.
        EXPECT_EQ(LinesOf(file, ClassesOf(c)), Render(c.expected, *machine.files)) << c.title;
        for (const std::string& name : ClassesOf(c)) all.insert(name);
    }
    EXPECT_EQ(LinesOf(file, all), file) << "entries of classes outside the cases";

    EXPECT_EQ(Run(*machine.registry, *machine.files, ExtensionSearch::Literal), file)
        << "the literal search differs from the indexed one";

    assocdump::FileView& files = *machine.files;
    EXPECT_TRUE(files.FileExists("c:\\LEXIVO\\Viewer.exe"));
    EXPECT_TRUE(files.FileExists("C:/Program Files/Lexivo Viewer/../Lexivo Viewer/VIEW.EXE"));
    EXPECT_FALSE(files.FileExists("C:\\LEXIVO"));  // a folder
    EXPECT_FALSE(files.FileExists("C:\\LEXIVO\\absent.exe"));
    // The star has to be taken as part of a name, not as a pattern, although the viewer in that
    // folder would match it.
    EXPECT_FALSE(files.FileExists("C:\\LEXIVO\\*.exe"));
    EXPECT_FALSE(files.FileExists("Q:\\LEXIVO\\VIEWER.EXE"));  // no such drive
}

}  // namespace
