/*
 * Exercises KindOfPath and FolderEntries on a small real tree. Each test has Filled build the same
 * three entries in a scratch folder, then compares the answers with what was put there. Paths that
 * must fail are made by naming entries that Filled never creates, or by going below a plain file.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/files.h"

namespace fs = std::filesystem;

namespace {

// Fills the scratch folder with sub/, file.txt and "Mixed Case.EXE".
fs::path Filled(const lexivo::test::ScratchFolder& scratch) {
    const fs::path dir = scratch.Root();
    fs::create_directories(dir / "sub");
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // test looks.
    std::ofstream(dir / "file.txt") << "x";
    std::ofstream(dir / "Mixed Case.EXE") << "MZ";
    return dir;
}

TEST(Folders, KindOfPath) {
    lexivo::test::ScratchFolder scratch("folders");
    const fs::path dir = Filled(scratch);
    // The last two rows fail at a parent, one absent and one a plain file; both must read as
    // Missing, not as an error.
    struct Row {
        fs::path path;
        platform::PathKind kind;
    } rows[] = {
        {dir / "file.txt", platform::PathKind::File},
        {dir / "Mixed Case.EXE", platform::PathKind::File},
        {dir / "sub", platform::PathKind::Folder},
        {dir, platform::PathKind::Folder},
        {dir / "absent", platform::PathKind::Missing},
        {dir / "absent" / "deeper", platform::PathKind::Missing},
        {dir / "file.txt" / "below", platform::PathKind::Missing},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::KindOfPath(row.path.string()), row.kind) << row.path;
    }
}

TEST(Folders, EntriesWithoutDotAndDotDot) {
    lexivo::test::ScratchFolder scratch("folders");
    const fs::path dir = Filled(scratch);
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FolderEntries(dir.string(), &names));
    // The listing order is the system's, so it is sorted by byte value, which puts "M" before "f".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Mixed Case.EXE", "file.txt", "sub"}));
    // The filled vector is reused, so an empty result also shows that old names are cleared.
    ASSERT_TRUE(platform::FolderEntries((dir / "sub").string(), &names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(platform::FolderEntries((dir / "absent").string(), &names));
    EXPECT_FALSE(platform::FolderEntries((dir / "file.txt").string(), &names));
}

}  // namespace
