#include "platform/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path Scratch() {
    fs::path dir = fs::temp_directory_path() /
                   ("lexivo-folders-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "file.txt") << "x";
    std::ofstream(dir / "Mixed Case.EXE") << "MZ";
    return dir;
}

TEST(Folders, KindOfPath) {
    const fs::path dir = Scratch();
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
    fs::remove_all(dir);
}

TEST(Folders, EntriesWithoutDotAndDotDot) {
    const fs::path dir = Scratch();
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FolderEntries(dir.string(), &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Mixed Case.EXE", "file.txt", "sub"}));
    ASSERT_TRUE(platform::FolderEntries((dir / "sub").string(), &names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(platform::FolderEntries((dir / "absent").string(), &names));
    EXPECT_FALSE(platform::FolderEntries((dir / "file.txt").string(), &names));
    fs::remove_all(dir);
}

}  // namespace
