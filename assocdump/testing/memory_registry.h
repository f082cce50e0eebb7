// A registry and file system held in memory, for tests and benchmarks.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "assocdump/registry_view.h"

namespace assocdump {

class MemoryRegistry : public RegistryView {
  public:
    // Creates the key and its parents (names compared without regard to case).
    void AddKey(const std::string& path);
    void SetString(const std::string& path, const std::string& name, const std::string& data);
    // A value that is not a string (a DWORD, binary data).
    void SetOther(const std::string& path, const std::string& name);
    // A value of a type that is not a string, without data: it reads as the
    // empty string.
    void SetEmpty(const std::string& path, const std::string& name);

    std::unique_ptr<Key> OpenKey(const std::string& path) override;

    struct Value {
        std::string name;
        bool isString;  // or without data
        std::string data;
    };
    struct Node {
        std::string name;
        std::map<std::u16string, Node> children;  // by upper-cased name: Windows' order
        std::vector<Value> values;
    };

  private:
    Node* Find(const std::string& path, bool create);
    Node root_;
};

class MemoryFiles : public FileView {
  public:
    // An existing file (matched without regard to case), and its short form.
    void AddFile(const std::string& path, const std::string& shortPath = "");
    // A file whose short form cannot be had.
    void AddFileWithoutShortForm(const std::string& path);

    bool FileExists(const std::string& path) override;
    bool ShortPath(const std::string& longPath, std::string* shortPath) override;

  private:
    struct Entry {
        bool hasShort;
        std::string shortPath;
    };
    std::map<std::u16string, Entry> files_;
};

}  // namespace assocdump
