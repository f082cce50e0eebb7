// ExportAssociations over this platform's registry and file system.
#include "assocdump/associations.h"

#include "assocdump/registry_view.h"
#include "assocdump/scan.h"
#include "platform/registry.h"
#include "platform/shortpath.h"

namespace assocdump {
namespace {

class PlatformKey : public RegistryView::Key {
  public:
    explicit PlatformKey(platform::RegistryKey* key) : key_(key) {}
    ~PlatformKey() override { platform::CloseRegistryKey(key_); }
    PlatformKey(const PlatformKey&) = delete;
    PlatformKey& operator=(const PlatformKey&) = delete;

    std::vector<std::string> SubkeyNames() override {
        std::vector<std::string> names;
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

class PlatformRegistry : public RegistryView {
  public:
    std::unique_ptr<Key> OpenKey(const std::string& path) override {
        platform::RegistryKey* key = platform::OpenMachineKey(path);
        if (!key) return nullptr;
        return std::make_unique<PlatformKey>(key);
    }
};

class PlatformFiles : public FileView {
  public:
    bool FileExists(const std::string& path) override { return platform::WindowsFileExists(path); }
    bool ShortPath(const std::string& longPath, std::string* shortPath) override {
        return platform::WindowsShortPath(longPath, shortPath);
    }
};

}  // namespace

RegistryView& MachineRegistry() {
    static PlatformRegistry registry;
    return registry;
}

FileView& MachineFiles() {
    static PlatformFiles files;
    return files;
}

void CheckMachineRegistry() {
    std::string problem = platform::MachineRegistryProblem();
    if (!problem.empty()) throw ExportError(problem);
}

void ExportAssociations(const std::string& fileName, int writeMode) {
    CheckMachineRegistry();
    ExportAssociationsFrom(MachineRegistry(), MachineFiles(), fileName, writeMode);
}

}  // namespace assocdump
