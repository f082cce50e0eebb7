/*
 * Checks the replacing of a file in its steps: WriteBeside puts the new bytes under a temporary
 * name, RenameFile moves them over the target, and the old text stays readable until then. Each
 * step is followed by a look at the file contents or at the folder's full list of names, where a
 * forgotten temporary file would show. On POSIX a lowered file size limit makes a write fail part
 * of the way through.
 */
#include "platform/file_replace.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include "testing/files.h"

namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator gives entries in no fixed order.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileReplace, WritesBesideThenRenamesOverTheOldFile) {
    lexivo::test::ScratchFolder scratch("replace");
    const std::string target = (scratch.Root() / "settings.ini").string();
    lexivo::test::WriteBytes(target, "old");
    std::string temporary;
    ASSERT_EQ(platform::WriteBeside(target, "new text", 0640, &temporary), platform::ErrorSuccess);
    EXPECT_EQ(fs::path(temporary).parent_path(), scratch.Root());
    // Compares the first size + 1 characters, the target's path and the dot after it; the
    // characters that follow vary.
    EXPECT_EQ(temporary.compare(0, target.size() + 1, target + "."), 0) << temporary;
    EXPECT_EQ(lexivo::test::ReadBytes(target), "old");
    EXPECT_EQ(lexivo::test::ReadBytes(temporary), "new text");
#ifndef _WIN32
    struct stat info;
    ASSERT_EQ(stat(temporary.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
#endif
    ASSERT_EQ(platform::RenameFile(temporary, target), platform::ErrorSuccess);
    EXPECT_EQ(lexivo::test::ReadBytes(target), "new text");
    EXPECT_EQ(Names(scratch.Root()), std::vector<std::string>{"settings.ini"});

    EXPECT_EQ(platform::RemoveFile(target), platform::ErrorSuccess);
    EXPECT_NE(platform::RemoveFile(target), platform::ErrorSuccess);
    EXPECT_NE(
        platform::WriteBeside((scratch.Root() / "missing" / "x").string(), "x", 0600, &temporary),
        platform::ErrorSuccess);
}

TEST(FileReplace, ErrorTextIsTheSystemsWords) {
#ifndef _WIN32
    EXPECT_EQ(platform::ErrorText(platform::ErrorDiskFull), "No space left on device");
    EXPECT_EQ(platform::ErrorText(platform::ErrorAccessDenied), "Permission denied");
#endif
    EXPECT_FALSE(platform::ErrorText(platform::ErrorDiskFull).empty());
}

#ifndef _WIN32
// A write that fails half-way (here past the file size limit, as a full disk
// stops it) leaves no temporary file behind.
TEST(FileReplace, AFailedWriteLeavesNothing) {
    lexivo::test::ScratchFolder scratch("replace");
    const std::string target = (scratch.Root() / "settings.ini").string();
    lexivo::test::WriteBytes(target, "old");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, since a process without privileges could not raise the hard
    // one again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string temporary;
    const platform::ErrorCode code =
        platform::WriteBeside(target, std::string(100000, 'x'), 0644, &temporary);
    // Restored before the checks, so that no later output of the test program meets the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(code, platform::ErrorFileTooLarge);
    EXPECT_EQ(lexivo::test::ReadBytes(target), "old");
    EXPECT_EQ(Names(scratch.Root()), std::vector<std::string>{"settings.ini"});
}
#endif

}  // namespace
