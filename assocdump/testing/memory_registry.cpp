/*
 * Keeps registry keys as a tree of nodes and files as a flat map, both looked up by upper-cased
 * name. The writing methods reach their node through Find, which creates what is lacking; OpenKey
 * uses the same walk without creating and wraps the node in a MemoryKey. That key only points into
 * the tree, so the registry must outlive it.
 */
#include "assocdump/testing/memory_registry.h"

#include "assocdump/wine/codepage1252.h"
#include "platform/platform.h"

namespace assocdump {
namespace {

// The name upper-cased, as code units: Windows compares and orders names so.
std::u16string Upper(const std::string& text) {
    std::u16string out;
    for (char c : text) {
        // The cast keeps bytes above 127, such as \xE9, from turning negative where char is
        // signed.
        out.push_back(wine::Cp1252ToUnit(static_cast<unsigned char>(platform::AnsiUpperCp1252(c))));
    }
    return out;
}

class MemoryKey : public RegistryView::Key {
  public:
    explicit MemoryKey(const MemoryRegistry::Node* node) : node_(node) {}
    // Follows the map's order, not the order of creation, but returns each name as it was first
    // spelled.
    std::vector<std::string> SubkeyNames() override {
        std::vector<std::string> names;
        for (const auto& child : node_->children) names.push_back(child.second.name);
        return names;
    }
    std::vector<std::string> ValueNames() override {
        std::vector<std::string> names;
        for (const auto& v : node_->values) names.push_back(v.name);
        return names;
    }
    // False both for a missing value and for one that is not a string; *data is empty in either
    // case. A string ends at its first null character, if it has one.
    bool ReadString(const std::string& name, std::string* data) override {
        data->clear();
        for (const auto& v : node_->values) {
            if (Upper(v.name) == Upper(name)) {
                if (!v.isString) return false;
                *data = v.data.substr(0, v.data.find('\0'));
                return true;
            }
        }
        return false;
    }

  private:
    const MemoryRegistry::Node* node_;
};

}  // namespace

// Walks the path one part at a time: for A\B, at goes 0, 2, 4 and the loop ends past the length of
// 3. Empty parts are skipped, so doubled or trailing backslashes change nothing and an empty path
// gives the root. Without create, the first absent part gives null.
MemoryRegistry::Node* MemoryRegistry::Find(const std::string& path, bool create) {
    Node* node = &root_;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) {
            std::string part = path.substr(at, end - at);
            auto it = node->children.find(Upper(part));
            if (it == node->children.end()) {
                if (!create) return nullptr;
                // The map is keyed by the upper-cased name while the node keeps the spelling of
                // whoever created it.
                it = node->children.emplace(Upper(part), Node{part, {}, {}}).first;
            }
            node = &it->second;
        }
        at = end + 1;
    }
    return node;
}

void MemoryRegistry::AddKey(const std::string& path) { Find(path, true); }

void MemoryRegistry::SetString(const std::string& path, const std::string& name,
                               const std::string& data) {
    Find(path, true)->values.push_back({name, true, data});
}

void MemoryRegistry::SetOther(const std::string& path, const std::string& name) {
    Find(path, true)->values.push_back({name, false, ""});
}

void MemoryRegistry::SetEmpty(const std::string& path, const std::string& name) {
    Find(path, true)->values.push_back({name, true, ""});
}

std::unique_ptr<RegistryView::Key> MemoryRegistry::OpenKey(const std::string& path) {
    const Node* node = Find(path, false);
    if (!node) return nullptr;
    return std::make_unique<MemoryKey>(node);
}

void MemoryFiles::AddFile(const std::string& path, const std::string& shortPath) {
    // Without a short path, the long path serves as its own short form.
    files_[Upper(path)] = {true, shortPath.empty() ? path : shortPath};
}

void MemoryFiles::AddFileWithoutShortForm(const std::string& path) {
    files_[Upper(path)] = {false, ""};
}

bool MemoryFiles::FileExists(const std::string& path) { return files_.count(Upper(path)) != 0; }

// Leaves *shortPath untouched when it returns false, be it for an unknown file or for one without
// a short form.
bool MemoryFiles::ShortPath(const std::string& longPath, std::string* shortPath) {
    auto it = files_.find(Upper(longPath));
    if (it == files_.end() || !it->second.hasShort) return false;
    *shortPath = it->second.shortPath;
    return true;
}

}  // namespace assocdump
