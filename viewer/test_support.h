// What the viewer's tests share: a sink that keeps what it is given, and a
// scratch folder for fixtures on lexivo::testing.
#pragma once

#include <filesystem>
#include <string>

#include "testing/files.h"
#include "viewer/recoder.h"

namespace viewer::test {

class MemorySink final : public ByteSink {
  public:
    bool Write(const char* bytes, std::size_t count) override {
        text.append(bytes, count);
        return true;
    }
    std::string text;
};

// Refuses every write, as a standard output that is closed or full.
class RefusingSink final : public ByteSink {
  public:
    bool Write(const char*, std::size_t) override { return false; }
};

// A scratch folder for the fixtures of one test, removed with what it holds.
class Scratch {
  public:
    Scratch() : folder("lexivo-view"), root(folder.Root()) {}
    // Writes a fixture file and gives its path.
    std::string Put(const std::string& name, const std::string& bytes) const {
        const std::string path = Path(name);
        lexivo::test::WriteBytes(path, bytes);
        return path;
    }
    std::string Path(const std::string& name) const { return (root / name).string(); }

  private:
    lexivo::test::ScratchFolder folder;

  public:
    const std::filesystem::path root;
};

}  // namespace viewer::test
