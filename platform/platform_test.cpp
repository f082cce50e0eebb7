/*
 * Exercises the platform layer through its public functions: pattern matching and upper-casing,
 * files and their error codes, folder search, library loading, paths, and the monitor with its
 * worker pool. Tests that touch the disk each make a ScratchFolder of their own, so they share no
 * state and can run in any order. File tests follow one path: create or open, use, close, then
 * reuse the same pointer variable. The ELF checks need no real library, since images are built in
 * memory and handed to the checker through a read callback.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "platform/elf_image.h"
#include "testing/files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using lexivo::test::ScratchFolder;
using lexivo::test::WriteBytes;

// Gathers the names in the order the search yields them, without sorting, so callers that compare
// against a list check the order too. A null search means that nothing matched, and there is then
// nothing to close.
std::vector<std::string> Search(const std::string& pattern, std::uint32_t mask) {
    std::vector<std::string> names;
    std::string name;
    platform::FolderSearch* s = platform::FindFirst(pattern, mask, &name);
    if (!s) return names;
    // FindFirst has already put the first match in name, so it is stored before FindNext
    // overwrites it.
    do names.push_back(name);
    while (platform::FindNext(s, &name));
    platform::FindClose(s);
    return names;
}

TEST(Wildcard, MatchesAsWindowsDoes) {
    // The dot is literal in "*.DLL", so "dll" fails while ".dll" passes with an empty star. "*.*"
    // is the exception: it accepts "noext", which has no dot. The \xE9 and \xC9 row shows that
    // case is ignored beyond ASCII.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.DLL", "tagsieve.dll", true},
        {"*.DLL", "TAGSIEVE.DLL", true},
        {"*.DLL", "tagsieve.dll.bak", false},
        {"*.DLL", "dll", false},
        {"*.DLL", ".dll", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"*", "", true},
        {"*.*", "noext", true},
        {"*.*", "with.ext", true},
        {"", "x", false},
        {"\xE9t\xE9.txt", "\xC9T\xC9.TXT", true},
        {"**.dll", "x.dll", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match)
            << c.pattern << " / " << c.name;
}

TEST(AnsiUpper, Windows1252Letters) {
    EXPECT_EQ(platform::AnsiUpper(".htm"), ".HTM");
    EXPECT_EQ(platform::AnsiUpper("a1z[]"), "A1Z[]");
    // Latin-1 letters move down by 0x20; the division sign stays.
    EXPECT_EQ(platform::AnsiUpper("\xE9\xFE\xF7"), "\xC9\xDE\xF7");
    // No single offset covers these: 0x9A, 0x9C and 0x9E drop by 0x10, while 0xFF drops by 0x60 to
    // 0x9F.
    EXPECT_EQ(platform::AnsiUpper("\x9A\x9C\x9E\xFF"), "\x8A\x8C\x8E\x9F");
}

TEST(Files, ReadWriteSeekSize) {
    ScratchFolder dir;
    platform::File* f = nullptr;
    ASSERT_EQ(platform::CreateForWriting(dir / "a.bin", &f), platform::ErrorSuccess);
    std::uint32_t n = 0;
    ASSERT_EQ(platform::WriteFile(f, "hello world", 11, &n), platform::ErrorSuccess);
    EXPECT_EQ(n, 11u);
    // The writer has to be closed before the next step: on Windows OpenForReading shares the file
    // with readers only, so a handle still open for writing would make it fail.
    platform::CloseFile(f);

    ASSERT_EQ(platform::OpenForReading(dir / "a.bin", &f), platform::ErrorSuccess);
    std::uint64_t size = 0;
    EXPECT_EQ(platform::FileSize(f, &size), platform::ErrorSuccess);
    EXPECT_EQ(size, 11u);
    char buf[32];
    EXPECT_EQ(platform::ReadFile(f, buf, 5, &n), platform::ErrorSuccess);
    // ReadFile adds no terminator, so the text is built from the count n.
    EXPECT_EQ(std::string(buf, n), "hello");
    // No seek can yield -1, so the 6 below must have been stored by the call. The read left the
    // position at 5, and one more byte skips the space.
    std::int64_t pos = -1;
    EXPECT_EQ(platform::SeekFile(f, 1, platform::SeekOrigin::Current, &pos),
              platform::ErrorSuccess);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(platform::ReadFile(f, buf, sizeof buf, &n), platform::ErrorSuccess);
    EXPECT_EQ(std::string(buf, n), "world");
    EXPECT_EQ(platform::ReadFile(f, buf, sizeof buf, &n), platform::ErrorSuccess)
        << "the end is no error";
    EXPECT_EQ(n, 0u);
    // Three bytes back from the end of 11 gives 8.
    EXPECT_EQ(platform::SeekFile(f, -3, platform::SeekOrigin::End, &pos), platform::ErrorSuccess);
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(platform::SeekFile(f, -1, platform::SeekOrigin::Begin, &pos),
              platform::ErrorNegativeSeek);
    // From 8 this would land at -92. The seek by zero that follows asks where the position is now.
    EXPECT_EQ(platform::SeekFile(f, -100, platform::SeekOrigin::Current, &pos),
              platform::ErrorNegativeSeek);
    EXPECT_EQ(platform::SeekFile(f, 0, platform::SeekOrigin::Current, &pos),
              platform::ErrorSuccess);
    EXPECT_EQ(pos, 8) << "a failed seek moves nothing";
    EXPECT_EQ(platform::SeekFile(f, 0, static_cast<platform::SeekOrigin>(3), &pos),
              platform::ErrorInvalidParameter);
    platform::CloseFile(f);

    // Creating again empties the file.
    ASSERT_EQ(platform::CreateForWriting(dir / "a.bin", &f), platform::ErrorSuccess);
    platform::CloseFile(f);
    EXPECT_EQ(fs::file_size(dir / "a.bin"), 0u);
}

TEST(Files, AFileOpenForWritingIsRefusedToASecondWriterAndKept) {
    ScratchFolder dir;
    const std::string path = dir / "same.txt";
    platform::File* first = nullptr;
    ASSERT_EQ(platform::CreateForWriting(path, &first), platform::ErrorSuccess);
    std::uint32_t written = 0;
    ASSERT_EQ(platform::WriteFile(first, "first text", 10, &written), platform::ErrorSuccess);

    // A non-null start value, never dereferenced, proves that the refused call itself sets the
    // pointer to null.
    platform::File* second = reinterpret_cast<platform::File*>(1);
    EXPECT_EQ(platform::CreateForWriting(path, &second), platform::ErrorSharingViolation);
    EXPECT_EQ(second, nullptr);
    // The refused writer emptied nothing: the first one's text stays whole.
    ASSERT_EQ(platform::WriteFile(first, " goes on", 8, &written), platform::ErrorSuccess);
    // Had the second open emptied the file, the last 8 bytes would still have gone in at offset
    // 10, behind a gap, and the comparison below would fail.
    platform::CloseFile(first);
    EXPECT_EQ(lexivo::test::ReadBytes(path), "first text goes on");

    // Once the first has closed it, it is created again, emptied.
    ASSERT_EQ(platform::CreateForWriting(path, &second), platform::ErrorSuccess);
    platform::CloseFile(second);
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(Files, FailuresAreWindowsErrorNumbers) {
    ScratchFolder dir;
    platform::File* f = reinterpret_cast<platform::File*>(1);
    EXPECT_EQ(platform::OpenForReading(dir / "missing.txt", &f), platform::ErrorFileNotFound);
    EXPECT_EQ(f, nullptr);
    // A missing folder on the way to the file has its own code, distinct from that of a missing
    // file.
    EXPECT_EQ(platform::CreateForWriting(dir / "no-such-folder/x.txt", &f),
              platform::ErrorPathNotFound);
    fs::create_directories(dir / "sub");
    // On Windows the first attempt, to create a new file, fails because the name is taken; the
    // code reported is that of the second attempt.
    EXPECT_EQ(platform::CreateForWriting(dir / "sub", &f), platform::ErrorAccessDenied);
}

// Words for a message, different for each failure, ending in neither a full
// stop nor a line end.
TEST(Files, ErrorTextNamesTheFailure) {
    const platform::ErrorCode codes[] = {platform::ErrorFileNotFound, platform::ErrorAccessDenied,
                                         platform::ErrorDiskFull};
    std::vector<std::string> texts;
    for (platform::ErrorCode code : codes) {
        const std::string text = platform::ErrorText(code);
        // Has to stop the test here, since back() on an empty string is undefined.
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        // The text is added only after this check, so texts holds just the messages of earlier
        // codes.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
        texts.push_back(text);
    }
#if !defined(_WIN32)
    // Two codes share these words here, which is why ErrorPathNotFound can't join the list above
    // that demands different texts.
    EXPECT_EQ(platform::ErrorText(platform::ErrorFileNotFound), "No such file or directory");
    EXPECT_EQ(platform::ErrorText(platform::ErrorPathNotFound), "No such file or directory");
    EXPECT_EQ(platform::ErrorText(platform::ErrorAccessDenied), "Permission denied");
    EXPECT_EQ(platform::ErrorText(123456), "system error 123456");
#endif
}

TEST(Files, SameFileByIdentityNotName) {
    ScratchFolder dir;
    WriteBytes(dir / "one.txt", "1");
    // Same content as one.txt, so comparing bytes would wrongly call the two files the same.
    WriteBytes(dir / "two.txt", "1");
    platform::File* f = nullptr;
    ASSERT_EQ(platform::OpenForReading(dir / "one.txt", &f), platform::ErrorSuccess);
    EXPECT_TRUE(platform::IsSameFile(f, dir / "one.txt"));
    // The folder must exist, because POSIX resolves "sub" before it steps back through "..".
    fs::create_directories(dir / "sub");
    EXPECT_TRUE(platform::IsSameFile(f, dir / "sub/../one.txt"));
    EXPECT_FALSE(platform::IsSameFile(f, dir / "two.txt"));
    EXPECT_FALSE(platform::IsSameFile(f, dir / "missing.txt"));
    std::error_code ec;
    // Some file systems have no hard links; the error_code overload reports that without throwing,
    // and the check is then skipped.
    fs::create_hard_link(dir / "one.txt", dir / "alias.txt", ec);
    if (!ec) {
        EXPECT_TRUE(platform::IsSameFile(f, dir / "alias.txt"));
    }
    platform::CloseFile(f);
}

TEST(FolderSearch, WildcardIgnoresCaseAndHonoursTheMask) {
    ScratchFolder dir;
    WriteBytes(dir / "tagsieve.dll", "x");
    WriteBytes(dir / "Bracesieve.DLL", "x");
    WriteBytes(dir / "notes.txt", "x");
    // A folder whose name fits the pattern, so that only the mask can keep it out:
    // AttributeAnyFile admits it and 0 does not.
    fs::create_directories(dir / "folder.dll");
    EXPECT_EQ(Search(dir / "*.DLL", platform::AttributeAnyFile),
              (std::vector<std::string>{"Bracesieve.DLL", "folder.dll", "tagsieve.dll"}));
    EXPECT_EQ(Search(dir / "*.DLL", 0),
              (std::vector<std::string>{"Bracesieve.DLL", "tagsieve.dll"}));
    EXPECT_TRUE(Search(dir / "*.EXE", platform::AttributeAnyFile).empty());
    EXPECT_TRUE(
        Search(dir / "missing" + platform::PathSeparator() + "*.DLL", platform::AttributeAnyFile)
            .empty());
}

TEST(Libraries, NonLibrariesDoNotLoad) {
    ScratchFolder dir;
    WriteBytes(dir / "fake.dll", "not a library at all");
    EXPECT_EQ(platform::LoadLibraryByPath(dir / "fake.dll"), nullptr);
    EXPECT_EQ(platform::LoadLibraryByPath(dir / "missing.dll"), nullptr);
    EXPECT_EQ(platform::FindExport(nullptr, "GetFilterExtensions"), nullptr);
}

// A small ELF image: the file header, a table of program headers right after
// it, and zeros up to size. Numbers are little-endian.
struct Segment {
    std::uint32_t type;
    std::uint64_t offset, fileSize;
};

// Stores the low size bytes of value, lowest first, so 183 in two bytes becomes B7 00. The caller
// keeps at + size within the image and size at 8 or less: nothing is checked here, and a shift by
// 64 bits would be undefined.
void Put(std::string& image, std::size_t at, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}

// The two classes hold the same fields at different offsets and widths, hence the choices on is64.
// size must cover the header and the table: three segments need 64 + 3 * 56 = 232 bytes in the
// 64-bit form and 52 + 3 * 32 = 148 in the 32-bit one.
std::string ElfImage(bool is64, const std::vector<Segment>& segments, std::size_t size) {
    const std::size_t header = is64 ? 64 : 52, entry = is64 ? 56 : 32, word = is64 ? 8 : 4;
    std::string image(size, '\0');
    // Octal on purpose of safety in parsing: an octal escape ends after three digits, whereas a
    // hexadecimal one would take the E as a further digit.
    std::memcpy(&image[0], "\177ELF", 4);
    image[4] = is64 ? 2 : 1;  // class
    image[5] = 1;             // little-endian
    image[6] = 1;             // version
    Put(image, 16, 3, 2);     // shared object
    Put(image, 18, 62, 2);    // x86-64
    Put(image, 20, 1, 4);
    Put(image, is64 ? 32 : 28, header, word);  // table offset
    Put(image, is64 ? 54 : 42, entry, 2);
    Put(image, is64 ? 56 : 44, segments.size(), 2);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // In a 64-bit image the second segment starts at 64 + 56 = 120, with its offset at 128 and
        // its file size at 152.
        const std::size_t at = header + i * entry;
        Put(image, at, segments[i].type, 4);
        Put(image, at + (is64 ? 8 : 4), segments[i].offset, word);
        Put(image, at + (is64 ? 32 : 16), segments[i].fileSize, word);
    }
    return image;
}

TEST(ElfImage, LoadsOnlyWhatFitsThisBuildAndTheFile) {
    const platform::ElfTarget x64{2, 1, 62}, build32{1, 1, 62}, anyMachine{2, 1, 0};
    // The data segment below ends at 0x2000 + 0x1000 = 0x3000, exactly the size, so cutting off
    // even one byte makes the image unfit.
    const std::size_t size = 0x3000;
    // A text segment from the start, data after it, and a stack note.
    const std::vector<Segment> good = {{1, 0, 0x1800}, {1, 0x2000, 0x1000}, {0x6474E551, 0, 0}};
    const std::string image64 = ElfImage(true, good, size);
    // Takes the image by value, so each change is made to a copy and image64 stays whole for the
    // other cases.
    auto with = [](std::string image, std::size_t at, std::uint64_t value, std::size_t width) {
        Put(image, at, value, width);
        return image;
    };
    // The wrapping cases catch sums done in 64 bits without care. A table at 2^64 - 8 with 168
    // bytes of entries would seem to end at 160, and a segment at 2^64 - 16 with 0x20 bytes at 16,
    // both inside the file. A loadable segment that starts past the end is refused even when it is
    // empty.
    const struct {
        const char* what;
        std::string image;
        platform::ElfTarget target;
        bool fits;
    } cases[] = {
        {"whole 64-bit library", image64, x64, true},
        {"whole 32-bit library on a 32-bit build", ElfImage(false, good, size), build32, true},
        {"any machine where the build names none", with(image64, 18, 183, 2), anyMachine, true},
        {"segment ending at the last byte", ElfImage(true, {{1, 0x1000, 0x2000}}, size), x64, true},
        {"other segments are not mapped from the file",
         ElfImage(true, {{1, 0, 0x100}, {4, 0x5000, 0x100}}, size), x64, true},
        {"empty file", "", x64, false},
        {"shorter than the header", image64.substr(0, 40), x64, false},
        {"text, not ELF", std::string(size, 'x'), x64, false},
        {"32-bit library on a 64-bit build", ElfImage(false, good, size), x64, false},
        {"64-bit library on a 32-bit build", image64, build32, false},
        {"other byte order", with(image64, 5, 2, 1), x64, false},
        {"other machine", with(image64, 18, 183, 2), x64, false},
        {"executable, not a shared object", with(image64, 16, 2, 2), x64, false},
        {"unknown version", with(image64, 20, 2, 4), x64, false},
        {"program headers of another size", with(image64, 54, 64, 2), x64, false},
        {"no program headers", with(image64, 56, 0, 2), x64, false},
        {"program-header table past the end", with(image64, 32, size - 100, 8), x64, false},
        {"table offset wrapping around", with(image64, 32, ~std::uint64_t{0} - 7, 8), x64, false},
        {"loadable segment one byte past the end", ElfImage(true, {{1, 0x1000, 0x2001}}, size), x64,
         false},
        {"loadable segment starting past the end", ElfImage(true, {{1, 0x4000, 0}}, size), x64,
         false},
        {"loadable segment wrapping around",
         ElfImage(true, {{1, ~std::uint64_t{0} - 15, 0x20}}, size), x64, false},
        {"truncated library", image64.substr(0, 0x2800), x64, false},
    };
    for (const auto& c : cases) {
        const std::string& bytes = c.image;
        auto readAt = [&bytes](std::uint64_t offset, void* buffer, std::size_t count) {
            // Compares by subtraction, since offset + count could wrap; the first test keeps the
            // subtraction from going below zero.
            if (offset > bytes.size() || count > bytes.size() - offset) return false;
            std::memcpy(buffer, bytes.data() + offset, count);
            return true;
        };
        EXPECT_EQ(platform::ElfImageFits(bytes.size(), readAt, c.target), c.fits) << c.what;
    }
}

TEST(Processors, AtLeastOneAndNoMoreThanTheMachineHas) {
    const unsigned usable = platform::UsableProcessors();
    EXPECT_GE(usable, 1u);
    const unsigned machine = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is not known, and there is then no upper
    // bound to check.
    if (machine != 0) {
        EXPECT_LE(usable, machine);
    }
}

TEST(Paths, ProgramPathNamesThisTest) {
    std::string path = platform::ProgramPath();
    ASSERT_FALSE(path.empty());
    std::size_t cut = path.find_last_of("/\\");
    ASSERT_NE(cut, std::string::npos);
    // rfind from position 0 tests for a prefix, which leaves room for an ending such as ".exe".
    EXPECT_EQ(path.substr(cut + 1).rfind("platform_test", 0), 0u) << path;
    EXPECT_TRUE(platform::IsPathSeparator(platform::PathSeparator()));
    EXPECT_TRUE(platform::IsPathSeparator('\\'));
    EXPECT_TRUE(platform::IsPathSeparator(':'));
    EXPECT_FALSE(platform::IsPathSeparator('.'));
    EXPECT_TRUE(platform::IsAbsolutePath(path)) << path;
}

TEST(Paths, AbsoluteOnlyWhatDoesNotDependOnTheCurrentFolder) {
    // One table serves both systems, and the separator picks the column. "C:peeler.exe" still
    // depends on the current folder of drive C and "\Tools\peeler.exe" on the current drive, so
    // neither is absolute on Windows.
    const bool windows = platform::PathSeparator() == '\\';
    const struct {
        const char* path;
        bool posix;
        bool windows;
    } cases[] = {
        {"", false, false},
        {"peeler", false, false},
        {"bin/peeler", false, false},
        {"./peeler", false, false},
        {"/usr/lib/lexivo/peeler", true, false},
        {"C:\\Tools\\peeler.exe", false, true},
        {"z:/tmp/peeler.exe", false, true},
        {"\\\\server\\share\\peeler.exe", false, true},
        {"C:peeler.exe", false, false},
        {"\\Tools\\peeler.exe", false, false},
        {"1:\\peeler.exe", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsAbsolutePath(c.path), windows ? c.windows : c.posix) << c.path;
    }
}

TEST(Monitor, HandsTurnsBetweenThreadsWithoutLosingAWakeUp) {
    // Two threads take turns a few thousand times; each turn is one wake-up
    // of a thread that may or may not be asleep yet. A lost wake-up hangs
    // the test.
    platform::Monitor monitor;
    // Read and changed only under the monitor's lock while both threads run.
    int turn = 0;  // even: the main thread's, odd: the other's
    constexpr int Turns = 4000;
    // Each thread waits for its turns (from `first` on, every other one) and
    // hands the next one over.
    const auto play = [&](int first) {
        for (int k = first; k < Turns; k += 2) {
            monitor.Lock();
            while (turn != k) monitor.Wait();
            ++turn;
            monitor.Unlock();
            monitor.WakeAll();
        }
    };
    // The other side is a job on a platform::WorkerPool of one thread.
    using Play = decltype(play);
    // The pool takes a plain function and a void pointer, so this carries the lambda's address
    // across. Both other and play must outlive the job.
    struct Other {
        const Play* turns;
        static void Run(void* self) { (*static_cast<Other*>(self)->turns)(1); }
    } other{&play};
    std::unique_ptr<platform::WorkerPool> pool = platform::WorkerPool::Create(1, 1);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->Threads(), 1u);
    // Has to come before play(0), which would otherwise wait forever for turn 1 to be played.
    pool->Submit(Other::Run, &other);
    play(0);
    // The final turn, 3999, belongs to the pool's thread, so play(0) can return before it is done.
    // Only after this wait may turn be read without the lock.
    pool->Wait();
    EXPECT_EQ(turn, Turns);
}

}  // namespace
