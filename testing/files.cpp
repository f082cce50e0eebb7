/*
 * Gives tests folders and files that live as long as the objects that stand for them. Constructors
 * create on disk and report failure to the running test; destructors remove and ignore errors, so
 * a file the test already deleted does no harm and cleanup does not throw over a missing one.
 */
#include "testing/files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace lexivo::test {

ScratchFolder::ScratchFolder(std::string_view label) {
    // Outside a running test there is no test info, and "x" takes the place of the name.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(label) + "-" + (info ? info->name() : "x") + "-";
    for (char& c : stem) {
        // Test names can hold characters unfit for a folder name: a parameterized Reads/0 becomes
        // Reads_0 instead of naming a subfolder.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) {
        ADD_FAILURE() << "no temporary folder: " << ec.message();
        return;
    }
    // A name already taken is a clash of random numbers: the next one serves.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = temp / (stem + std::to_string(random() % 1000000000u));
        // create_directory returns false without an error when the folder already exists, which
        // leads to another attempt; a real error ends the loop.
        if (fs::create_directory(candidate, ec)) {
            root_ = candidate;
            return;
        }
        if (ec) break;
    }
    ADD_FAILURE() << "cannot make a scratch folder in " << temp.string() << ": " << ec.message();
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // root_ stays empty when the constructor failed, and then there is nothing to remove.
    if (!root_.empty()) fs::remove_all(root_, ignored);
}

std::string ScratchFolder::Path() const { return root_.string() + platform::PathSeparator(); }

TempFile::TempFile(std::string path, std::string_view bytes) : path_(std::move(path)) {
    WriteBytes(path_, bytes);
}

TempFile::~TempFile() {
    std::error_code ignored;
    fs::remove(fs::path(path_), ignored);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return fs::exists(fs::path(path)); }

}  // namespace lexivo::test
