// Files of the tests: scratch folders and temporary files that are removed
// again, and whole-file reads and writes. A failure to make one fails the
// running test, with the path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lexivo::test {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes. Its name is label, the running test's name and
// a random number, so that tests running at the same time never share one.
class ScratchFolder {
  public:
    explicit ScratchFolder(std::string_view label = "lexivo");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    // The folder's path with a trailing separator.
    std::string Path() const;
    // The path of name inside the folder.
    std::string operator/(const std::string& name) const { return Path() + name; }

  private:
    std::filesystem::path root_;
};

// A file of the given bytes, removed again when the object goes. A relative
// path names it in the current folder.
class TempFile {
  public:
    TempFile(std::string path, std::string_view bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Replaces the file's contents with bytes.
void WriteBytes(const std::string& path, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

}  // namespace lexivo::test
