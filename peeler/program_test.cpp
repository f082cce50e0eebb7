// Runs the built peeler as a child process, from a copy in a scratch folder
// with its own Filters folder, and checks every byte it writes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "peeler/driver.h"
#include "peeler/test_support.h"
#include "testing/process.h"

namespace peeler {
namespace {

using test::Exists;
using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;

// Also serves below as the test for a POSIX system, where it is a slash.
const char Sep = platform::PathSeparator();

// Gives the output expected from the test plug-ins that convert. It changes the letters a to z
// alone, whatever the locale, so every other byte of a pattern must come through as it was.
std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
}

using Result = lexivo::test::ProgramRun;

// A scratch folder holding a copy of peeler and, unless told otherwise, a
// Filters folder with the given test plug-ins.
class ProgramFolder {
  public:
    // Plug-ins can be given only with withFilters left true: copying into a folder that does not
    // exist throws. The program is copied, not run from where it was built, because it looks for
    // Filters beside itself.
    explicit ProgramFolder(std::vector<std::string> plugins = {}, bool withFilters = true) {
        // The program reports its path with links resolved.
        std::string root = scratch.Root().string();
        if (Sep == '/') root = fs::canonical(scratch.Root()).string();
        folder = root + Sep;
        fs::copy_file(test::BuiltPeeler(), folder + PEELER_FILE_NAME);
        filterFolder = folder + "Filters" + Sep;
        if (withFilters) fs::create_directory(filterFolder);
        for (const std::string& plugin : plugins) {
            // The copy ends in .dll on every system, and the reports are compared with that name.
            fs::copy_file(test::PluginPath(plugin), filterFolder + plugin + ".dll");
        }
    }

    // The usage text of this copy of the program, as the driver makes it.
    std::string Usage() const { return UsageText(PEELER_FILE_NAME, filterFolder); }
    // Plain joining of text, so folder must end in a separator. Unlike the filesystem library's
    // operator, a full path on the right does not replace the folder.
    std::string operator/(const std::string& name) const { return folder + name; }

    // Runs with the scratch folder as the current folder; stdin is closed.
    Result Run(const std::vector<std::string>& args) const {
        return lexivo::test::RunProgram(folder + PEELER_FILE_NAME, args, folder);
    }

    // Must live as long as the other members are used, since they are just paths into it.
    test::ScratchFolder scratch;
    std::string folder;
    std::string filterFolder;
};

// ---------------------------------------------------------------------------

TEST(Program, ShortCommandLineShowsUsageAndWaitsForEnter) {
    // Neither no argument nor a single one is enough, even if the one names an existing file that
    // a filter could handle.
    const std::vector<std::vector<std::string>> argLists = {{}, {"one.rec"}};
    for (const auto& args : argLists) {
        ProgramFolder program({"tf_record"});
        WriteBytes(program / "one.rec", "kept");
        std::string failure;
        lexivo::test::ChildProcess* child =
            lexivo::test::StartChild(program / PEELER_FILE_NAME, args, program.folder, &failure);
        ASSERT_NE(child, nullptr) << failure;
        const std::string expected = program.Usage() + "\r\nPress Enter to exit>";
        std::string output, piece;
        // Reads up to the expected length and no further, because the child then waits for input
        // and another read would block. Output that ends early or differs is caught by the
        // comparison below.
        while (output.size() < expected.size() && lexivo::test::ReadChildOutput(child, &piece)) {
            output += piece;
        }
        EXPECT_EQ(output, expected);
        // The prompt is out and the program waits for its line.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // A program that printed the prompt and exited at once would have ended during the pause.
        EXPECT_TRUE(lexivo::test::ChildRunning(child));
        // Enter lets the program go on. The rest of its output is read before waiting for its end,
        // so it can't be stuck on a full pipe.
        EXPECT_TRUE(lexivo::test::WriteChildInput(child, "\r\n"));
        while (lexivo::test::ReadChildOutput(child, &piece)) output += piece;
        EXPECT_EQ(lexivo::test::WaitChild(child), 1);
        EXPECT_EQ(output, expected) << "nothing after the prompt";
        // The record plug-in leaves this file in the current folder when it is loaded, so its
        // absence shows that no discovery took place.
        EXPECT_FALSE(Exists(program / "loaded.log")) << "the filter folder was searched";
        EXPECT_EQ(ReadBytes(program / "one.rec"), "kept");
    }
}

// Without this proof that the plug-in does leave its log, the check for an absent log would pass
// for the wrong reason.
TEST(Program, RecordingPluginShowsWhenTheFolderIsSearched) {
    // The counterpart of the test above: a real run loads the plug-in.
    ProgramFolder program({"tf_record"});
    WriteBytes(program / "in.rec", "x");
    Result run = program.Run({"in.rec", "out.txt"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Exists(program / "loaded.log"));
}

// The last column shows the order of steps. A missing source or a refused stream leaves no
// destination, so the destination is opened after both. A filter that fails on its first read
// leaves an empty one, so it is opened before reading. Messages repeat the names as they were
// typed, including the ./ form.
TEST(Program, FailuresShowOneLineAndTheUsage) {
    const std::string noFolder = std::string("nofolder") + Sep + "out.txt";
    const struct {
        const char* what;
        std::vector<std::string> plugins;
        std::string source;  // created with sourceBytes unless it is "missing.txt"
        std::string destination;
        std::string message;
        bool destinationExistsAfter;
    } cases[] = {
        {"source missing",
         {},
         "missing.txt",
         "out.txt",
         "Error opening file \"missing.txt\"",
         false},
        {"filter refuses",
         {"tf_refuse"},
         "doc.bad",
         "out.txt",
         "Error creating filtered stream",
         false},
        {"destination folder missing",
         {},
         "a.txt",
         noFolder,
         "Error writing file " + noFolder,
         false},
        {"destination is the source",
         {},
         "same.txt",
         "same.txt",
         "Error writing file same.txt",
         true},
        {"same file by another name",
         {},
         "same.txt",
         std::string(".") + Sep + "same.txt",
         std::string("Error writing file .") + Sep + "same.txt",
         true},
        {"filter claims more than the room",
         {"tf_overflow"},
         "x.ovf",
         "out.txt",
         "Error reading file x.ovf",
         true},
    };
    // More than one block of 65536 bytes, so a source cut off after its first block would be
    // noticed.
    const std::string sourceBytes = test::PatternBytes(70000);
    for (const auto& c : cases) {
        ProgramFolder program(c.plugins);
        if (c.source != "missing.txt") WriteBytes(program / c.source, sourceBytes);
        Result run = program.Run({c.source, c.destination});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.output, c.message + "\r\n" + program.Usage()) << c.what;
        EXPECT_EQ(Exists(program / c.destination), c.destinationExistsAfter) << c.what;
        if (c.source != "missing.txt") {
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both long texts on
            // failure. For the two cases where source and destination are one file, this is also
            // the check of the destination.
            EXPECT_TRUE(ReadBytes(program / c.source) == sourceBytes) << c.what << ": source kept";
        }
        // Leaves out the cases where the destination is the source and so still holds its bytes.
        // What remains is the filter that claims too much: its first block must not be written
        // even in part.
        if (c.source.find("same") == std::string::npos && c.destinationExistsAfter) {
            EXPECT_EQ(ReadBytes(program / c.destination), "") << c.what << ": nothing written";
        }
    }
}

// The destination may be emptied only once the stream exists; opening it earlier would lose the
// older contents for a conversion that never starts.
TEST(Program, RefusedStreamLeavesAnExistingDestinationAlone) {
    ProgramFolder program({"tf_refuse"});
    WriteBytes(program / "doc.bad", "source");
    WriteBytes(program / "out.txt", "older contents");
    Result run = program.Run({"doc.bad", "out.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "Error creating filtered stream\r\n" + program.Usage());
    EXPECT_EQ(ReadBytes(program / "out.txt"), "older contents");
}

TEST(Program, FilterFailingMidStreamLeavesTheBlocksBefore) {
    ProgramFolder program({"tf_midfail"});
    const std::string bytes = test::PatternBytes(200000, 7);
    WriteBytes(program / "long.mid", bytes);
    Result run = program.Run({"long.mid", "out.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "Error reading file long.mid\r\n" + program.Usage());
    // The first block had been converted and written when the next read failed. It stays in the
    // file, so a failed run can leave a partial destination of exactly 65536 bytes here.
    EXPECT_TRUE(ReadBytes(program / "out.txt") == AsciiUpper(bytes.substr(0, 65536)));
}

// The device can be opened, but each write to it fails for lack of space, so the error arises
// after a successful start. The second text is 5,242,880 bytes, or 80 blocks, enough for the
// failure to come while reading is still going on. Both cases must report the write, not the read.
TEST(Program, BlockThatCannotBeWrittenIsAWriteError) {
    if (!Exists("/dev/full")) GTEST_SKIP() << "needs a device that is always full";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"short text, written at the end", "some text"},
        {"text of many blocks, written beside the conversion", test::PatternBytes(5 << 20, 4)},
    };
    for (const auto& c : cases) {
        ProgramFolder program;
        WriteBytes(program / "a.txt", c.text);
        Result run = program.Run({"a.txt", "/dev/full"});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.output, "Error writing file /dev/full\r\n" + program.Usage()) << c.what;
    }
}

TEST(Program, DestinationAnotherConversionWritesIsRefusedAndKept) {
    // The first conversion holds same.txt open for writing, as one still
    // running does; the second, into the same file, changes nothing.
    ProgramFolder program({"tf_upper"});
    WriteBytes(program / "b.upc", "second source");
    platform::File* first = nullptr;
    ASSERT_EQ(platform::CreateForWriting(program / "same.txt", &first), platform::ErrorSuccess);
    std::uint32_t written = 0;
    // The counts leave out the terminating zero byte: ten characters here and eight in the later
    // write.
    ASSERT_EQ(platform::WriteFile(first, "FIRST TEXT", 10, &written), platform::ErrorSuccess);
    Result run = program.Run({"b.upc", "same.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "Error writing file same.txt\r\n" + program.Usage());
    // The first writer's handle must still work after the refusal and continue at its own
    // position, right behind the ten bytes.
    ASSERT_EQ(platform::WriteFile(first, " GOES ON", 8, &written), platform::ErrorSuccess);
    platform::CloseFile(first);
    EXPECT_EQ(ReadBytes(program / "same.txt"), "FIRST TEXT GOES ON");
    // Once the first has finished, the file is the second's to write.
    run = program.Run({"b.upc", "same.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The new text has 13 bytes and the old one 18, so the comparison also shows that the old tail
    // is gone.
    EXPECT_EQ(ReadBytes(program / "same.txt"), "SECOND SOURCE");
}

TEST(Program, WithoutItsOwnPathConvertsNothing) {
    // A program in a folder whose path is longer than the system reports
    // for a process (Linux: /proc/self/exe refuses a path over PATH_MAX)
    // does not know where it is. Its Filters folder is also the current
    // folder's: it must not be searched.
    if (Sep != '/') GTEST_SKIP() << "a path over PATH_MAX, on Linux";
    test::ScratchFolder scratch;
    const fs::path before = fs::current_path();
    fs::current_path(scratch.Root());
    const std::string part(200, 'd');
    // Each level adds 200 letters and a separator, so 25 levels give 5,025 bytes, above the limit
    // of 4,096 on Linux.
    constexpr int Depth = 25;  // over 5,000 bytes below the scratch folder
    // Goes down one level at a time with relative names, since a call given the whole path would
    // fail for its length.
    for (int i = 0; i < Depth; ++i) {
        fs::create_directory(part);
        fs::current_path(part);
    }
    fs::copy_file(test::BuiltPeeler(), PEELER_FILE_NAME);
    fs::create_directory("Filters");
    fs::copy_file(test::PluginPath("tf_upper"), "Filters/tf_upper.dll");
    WriteBytes("in.upc", "text");
    const Result run = lexivo::test::RunProgram("./" PEELER_FILE_NAME, {"in.upc", "out.txt"}, "");
    // Noted before the clean-up, which removes the file if it is there.
    const bool converted = Exists("out.txt");
    // Taken down step by step: the whole path is too long for one call.
    for (const char* name : {PEELER_FILE_NAME, "Filters/tf_upper.dll", "Filters", "in.upc",
                             "out.txt"}) {
        // The order of the list matters: a folder can be removed only when empty, so the plug-in
        // goes before Filters. Removing a file that does not exist is no error, which suits
        // out.txt.
        fs::remove(name);
    }
    for (int i = 0; i < Depth; ++i) {
        // Each level is left before it is removed, and it is empty by then because the one below
        // has gone.
        fs::current_path("..");
        fs::remove(part);
    }
    fs::current_path(before);
    EXPECT_EQ(run.exitCode, 1);
    // With its own place unknown, the program shows a bare relative Filters folder in the usage
    // text, not a full path.
    EXPECT_EQ(run.output, std::string(ProgramPathMissing) + "\r\n" +
                              UsageText(PEELER_FILE_NAME, std::string("Filters") + Sep));
    EXPECT_FALSE(converted);
}

// The extension is inserted as typed and with its dot, so Notes.Txt reads "as .Txt-files". A name
// without one leaves the word empty, giving "as -files".
std::string CopyReport(const std::string& source, const std::string& destination,
                       const std::string& extension, const std::string& filterFolder) {
    return "File \"" + source + "\" has been copied to \"" + destination + "\" as " + extension +
           "-files are not supported\r\n" + "by any of the filters from folder \"" + filterFolder +
           "\"\r\n\r\n" +
           "To obtain the required filter, visit Morvane Technologies, Inc. Home Page at:\r\n" +
           PEELER_HOME_PAGE "\r\n";
}

// A copy counts as success, so the exit code is 0. The sizes sit at the block limits: nothing,
// exactly 65536 bytes, and 48 blocks plus 7 bytes. The plug-in cases have libraries in the folder
// that can't serve the file, and their report must be the same as with no library at all.
TEST(Program, CopiesWhatNoFilterHandles) {
    const std::string dotted = std::string("dir.v1") + Sep + "readme";
    const struct {
        const char* what;
        std::vector<std::string> plugins;
        bool withFilters;
        std::string source;
        std::size_t size;
        std::string extension;
    } cases[] = {
        {"extension as typed", {"tf_upper"}, true, "Notes.Txt", 1000, ".Txt"},
        {"no extension", {}, true, "README", 10, ""},
        {"dot in a folder name", {}, true, dotted, 10, ""},
        {"empty source", {}, true, "empty.dat", 0, ".dat"},
        {"exactly one block", {}, true, "block.bin", 65536, ".bin"},
        {"large file", {}, true, "large.bin", 3 * 1024 * 1024 + 7, ".bin"},
        {"no Filters folder", {}, false, "a.upc", 100, ".upc"},
        {"library lacking an export", {"tf_three"}, true, "x.tri", 100, ".tri"},
        {"empty extension list", {"tf_emptylist"}, true, "x.txt", 100, ".txt"},
        {"listed with a leading dot", {"tf_leadingdot"}, true, "x.dot", 100, ".dot"},
    };
    for (const auto& c : cases) {
        ProgramFolder program(c.plugins, c.withFilters);
        // Made for every case, though just one source lies in it, because writing there needs the
        // folder.
        fs::create_directory(program / "dir.v1");
        const std::string bytes = test::PatternBytes(c.size, 3);
        WriteBytes(program / c.source, bytes);
        Result run = program.Run({c.source, "out.txt"});
        EXPECT_EQ(run.exitCode, 0) << c.what;
        // The report names the Filters folder even in the case where it does not exist.
        EXPECT_EQ(run.output, CopyReport(c.source, "out.txt", c.extension, program.filterFolder))
            << c.what;
        EXPECT_TRUE(ReadBytes(program / "out.txt") == bytes) << c.what;
    }
}

// The three names reach their filter by different ways: a later entry of a list, an entry with
// blanks around it matched in mixed case, and a blank entry that serves names ending in a dot. The
// blanks within file names must also survive the command line.
TEST(Program, ConvertsWithTheFilterAndNamesItsLibrary) {
    const struct {
        const char* what;
        std::string plugin;
        std::string source;
        std::string destination;
    } cases[] = {
        {"second extension of a list", "tf_upper", "Mixed Case.upx", "out put.txt"},
        {"blanks around the extension", "tf_blanks", "page.hTm", "page.txt"},
        {"name ending in a dot", "tf_blanks", "odd.", "odd.txt"},
    };
    for (const auto& c : cases) {
        // The two extra libraries register nothing. They are there to show that they neither stop
        // discovery nor get named in the report.
        ProgramFolder program({c.plugin, "tf_emptylist", "tf_three"});
        // The lone carriage return must pass through unchanged, and 100,026 bytes make the
        // conversion run over more than one block.
        const std::string bytes = "Hello, World!\rsecond line " + test::PatternBytes(100000, 5);
        WriteBytes(program / c.source, bytes);
        WriteBytes(program / c.destination, "older and longer contents than the new ones");
        // Arguments after the second are accepted and have no effect on the result.
        Result run = program.Run({c.source, c.destination, "ignored", "also ignored"});
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_EQ(run.output, "File \"" + c.source + "\" has been successfully converted to \"" +
                                  c.destination + "\"\r\nThe following filter was used: \"" +
                                  program.filterFolder + c.plugin + ".dll\"\r\n")
            << c.what;
        EXPECT_TRUE(ReadBytes(program / c.destination) == AsciiUpper(bytes)) << c.what;
    }
}

// Runs the program. With a named pipe in its Filters folder, a run that has
// not ended after a minute is taken to be waiting on that pipe: *hung is set,
// and the pipe is opened for writing and closed again so that the run ends.
Result RunWatchingPipe(const ProgramFolder& program, const std::vector<std::string>& args,
                       const std::string& pipe, bool* hung) {
    *hung = false;
    if (pipe.empty()) return program.Run(args);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before the wait starts, so a run that ends before this thread
        // gets going is not missed.
        if (ended.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) return;
        *hung = true;
        // The lock goes first because opening a pipe for writing can block until a reader is
        // there, and the main thread needs the mutex to set done.
        lock.unlock();
        std::ofstream release(pipe);
    });
    Result result = program.Run(args);
    {
        // done is set under the mutex, so the change can't slip in between the watchdog's test of
        // it and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_one();
    // After the join, the caller can read *hung without a race, and the variables captured by
    // reference are no longer in use.
    watchdog.join();
    return result;
}

// Converts to "Hello\rWorld": the paragraph mark becomes one carriage return, and the space behind
// each control word belongs to the word, not to the text.
const std::string SmallRtf = "{\\rtf1\\ansi Hello\\par World}";

// The library is given with its full path, as the program reports it.
std::string ConvertReport(const std::string& source, const std::string& destination,
                          const std::string& library) {
    return "File \"" + source + "\" has been successfully converted to \"" + destination +
           "\"\r\nThe following filter was used: \"" + library + "\"\r\n";
}

// Runs both ways out of discovery beside each bad entry: a.txt, which no filter handles, is
// copied, and s.rtf goes to the good filter. A scan that stopped at the bad entry could still pass
// the first and fail the second.
TEST(Program, DiscoveryPassesOverWhatCannotBeLoaded) {
    for (const test::UnloadableEntry& entry : test::UnloadableEntries()) {
        ProgramFolder program;
        const std::string goodFilter = program.filterFolder + "bracesieve.dll";
        fs::copy_file(test::BuiltFilter("bracesieve"), goodFilter);
        if (!entry.make(program.filterFolder + entry.name)) continue;  // not on this system
        // Opening a named pipe for reading waits until someone opens it for writing. A scan that
        // simply opened each entry would therefore hang, so these entries run under the watchdog.
        const std::string pipe = entry.isPipe ? program.filterFolder + entry.name : "";
        WriteBytes(program / "a.txt", "plain text\r\n");
        WriteBytes(program / "s.rtf", SmallRtf);
        bool hung = false;

        Result copy = RunWatchingPipe(program, {"a.txt", "a.out"}, pipe, &hung);
        EXPECT_FALSE(hung) << entry.what << ": discovery waited on the pipe";
        EXPECT_EQ(copy.exitCode, 0) << entry.what;
        EXPECT_EQ(copy.output, CopyReport("a.txt", "a.out", ".txt", program.filterFolder))
            << entry.what;
        EXPECT_EQ(ReadBytes(program / "a.out"), "plain text\r\n") << entry.what;

        Result conversion = RunWatchingPipe(program, {"s.rtf", "s.txt"}, pipe, &hung);
        EXPECT_FALSE(hung) << entry.what << ": discovery waited on the pipe";
        EXPECT_EQ(conversion.exitCode, 0) << entry.what;
        EXPECT_EQ(conversion.output, ConvertReport("s.rtf", "s.txt", goodFilter)) << entry.what;
        EXPECT_EQ(ReadBytes(program / "s.txt"), "Hello\rWorld") << entry.what;
    }
}

// Writing to the chosen library would destroy the filter in the middle of its own conversion. The
// names reach it in different ways, and a hard link has no path in common with it, so comparing
// path texts would not be enough. Cases that depend on the system are switched by applies.
TEST(Program, DestinationThatIsTheChosenLibraryIsRefused) {
    const bool posix = Sep == '/';
    const std::string library = std::string("Filters") + Sep + "bracesieve.dll";
    const struct {
        const char* what;
        std::string destination;  // relative to the program's folder, the current one
        bool fullPath;
        bool applies;
    } cases[] = {
        {"relative path", library, false, true},
        {"through the current folder", std::string(".") + Sep + library, false, true},
        {"through the parent folder", std::string("Filters") + Sep + ".." + Sep + library, false,
         true},
        {"full path", library, true, true},
        {"other letter case", std::string("FILTERS") + Sep + "BraceSieve.DLL", false, !posix},
        {"symbolic link", "link.dll", false, posix},
        {"hard link", "alias.dll", false, posix},
    };
    const std::string filterBytes = ReadBytes(test::BuiltFilter("bracesieve"));
    for (const auto& c : cases) {
        if (!c.applies) continue;
        ProgramFolder program;
        const std::string chosen = program.filterFolder + "bracesieve.dll";
        fs::copy_file(test::BuiltFilter("bracesieve"), chosen);
        if (posix) {
            // Both links lie beside the program and outside Filters, so the scan does not come
            // across them and still finds one library.
            fs::create_symlink(chosen, program / "link.dll");
            fs::create_hard_link(chosen, program / "alias.dll");
        }
        WriteBytes(program / "s.rtf", SmallRtf);
        // Messages show the destination as given, so the expected line below uses the same text,
        // relative or full.
        const std::string destination = c.fullPath ? program / c.destination : c.destination;

        Result run = program.Run({"s.rtf", destination});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.output, "Error writing file " + destination + "\r\n" + program.Usage())
            << c.what;
        EXPECT_TRUE(ReadBytes(chosen) == filterBytes) << c.what << ": library untouched";
        if (posix) {
            // The refusal must leave the link itself alone as well, neither removing it nor
            // putting a plain file in its place.
            EXPECT_TRUE(fs::is_symlink(program / "link.dll")) << c.what;
        }

        // The library still converts.
        Result again = program.Run({"s.rtf", "s.txt"});
        // A second run with a harmless destination shows that the library can still be loaded and
        // used, which goes beyond its bytes being equal.
        EXPECT_EQ(again.output, ConvertReport("s.rtf", "s.txt", chosen)) << c.what;
        EXPECT_EQ(ReadBytes(program / "s.txt"), "Hello\rWorld") << c.what;
    }
}

}  // namespace
}  // namespace peeler
