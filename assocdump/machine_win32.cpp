// The machine of the Windows side: the system registry and file system,
// through the platform layer's Win32 calls.
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/shortpath.h"
#include "assocdump/registry_view.h"

namespace assocdump {
namespace {

// Owns one open registry key. The destructor closes it, and copying is deleted because two copies
// would close the same key twice.
class SystemKey : public RegistryView::Key {
  public:
    explicit SystemKey(platform::RegistryKey* key) : key_(key) {}
    ~SystemKey() override { platform::CloseRegistryKey(key_); }
    SystemKey(const SystemKey&) = delete;
    SystemKey& operator=(const SystemKey&) = delete;

    std::vector<std::string> SubkeyNames() override {
        std::vector<std::string> names;
        // Clearing on failure gives the caller a full list or an empty one, so a failed read looks
        // the same as a key without subkeys.
        if (!platform::RegistrySubkeyNames(key_, &names)) names.clear();
        return names;
    }
    std::vector<std::string> ValueNames() override {
        std::vector<std::string> names;
        if (!platform::RegistryValueNames(key_, &names)) names.clear();
        return names;
    }
    bool ReadString(const std::string& name, std::string* data) override {
        return platform::ReadRegistryString(key_, name, data);
    }

  private:
    platform::RegistryKey* key_;
};

class SystemRegistry : public RegistryView {
  public:
    std::unique_ptr<Key> OpenKey(const std::string& path) override {
        platform::RegistryKey* key = platform::OpenMachineKey(path);
        // A key that cannot be opened becomes a null pointer, so SystemKey is not built around
        // null and callers must test the result before using it.
        if (!key) return nullptr;
        return std::make_unique<SystemKey>(key);
    }
};

class SystemFiles : public FileView {
  public:
    bool FileExists(const std::string& path) override {
        platform::PathKind kind = platform::KindOfPath(path);
        // Whatever is neither missing nor a folder counts as a file.
        return kind != platform::PathKind::Missing && kind != platform::PathKind::Folder;
    }
    bool ShortPath(const std::string& longPath, std::string* shortPath) override {
        return platform::WindowsShortPath(longPath, shortPath);
    }
};

}  // namespace

// The returned Machine owns both views, so it has to outlive the references taken from it.
Machine OpenMachine() {
    return Machine{std::make_unique<SystemRegistry>(), std::make_unique<SystemFiles>()};
}

int CompareValueNames(const std::string& a, const std::string& b) {
    return platform::CompareTextIgnoreCase(a, b);
}

}  // namespace assocdump
