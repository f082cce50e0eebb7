// The machine of the POSIX side: the registry and drives of a Wine prefix.
// Its system.reg is read once when a scan starts; keys, names and data cross
// to the scan in Windows-1252, as the Windows A functions give them.
#include <memory>
#include <string>
#include <vector>

#include "assocdump/registry_view.h"
#include "assocdump/wine/codepage1252.h"
#include "assocdump/wine/prefix.h"
#include "assocdump/wine/reg_hive.h"
#include "platform/folders.h"
#include "platform/platform.h"

namespace assocdump {
namespace {

// An open key is only an index into the hive, which it refers to but does not own, so the registry
// that made it must outlive it.
class PrefixKey : public RegistryView::Key {
  public:
    PrefixKey(const wine::RegHive& hive, std::uint32_t index) : hive_(hive), index_(index) {}

    std::vector<std::string> SubkeyNames() override {
        std::vector<std::string> names;
        for (std::uint32_t child : hive_.At(index_).children) {
            names.push_back(wine::Utf16ToCp1252(hive_.At(child).name));
        }
        return names;
    }
    std::vector<std::string> ValueNames() override {
        std::vector<std::string> names;
        for (const auto& value : hive_.At(index_).values) {
            names.push_back(wine::Utf16ToCp1252(value.name));
        }
        return names;
    }
    // On false, data is left empty: it is cleared before the lookup and filled only once the value
    // is found and the hive could read it as a string.
    bool ReadString(const std::string& name, std::string* data) override {
        data->clear();
        const auto* value = hive_.FindValue(index_, wine::Cp1252ToUtf16(name));
        std::u16string text;
        if (!value || !wine::RegHive::ReadString(*value, &text)) return false;
        *data = wine::Utf16ToCp1252(text);
        return true;
    }

  private:
    const wine::RegHive& hive_;
    std::uint32_t index_;
};

// HKEY_LOCAL_MACHINE: the prefix's system.reg.
class PrefixRegistry : public RegistryView {
  public:
    std::unique_ptr<Key> OpenKey(const std::string& path) override {
        std::uint32_t index = hive_.Find(wine::Cp1252ToUtf16(path));
        // A missing key is a null result, not an error.
        if (index == wine::RegHive::kNoKey) return nullptr;
        return std::make_unique<PrefixKey>(hive_, index);
    }

    // Reads the file; empty, or why it cannot be read.
    std::string Load(const std::string& file) {
        // A folder named like the registry file is turned away here, with the same message as a
        // missing file.
        if (platform::KindOfPath(file) != platform::PathKind::File) {
            return "Registry file \"" + file + "\" not found";
        }
        platform::File* in = nullptr;
        platform::ErrorCode error = platform::OpenForReading(file, &in);
        // The file can vanish between the check above and the opening. Other opening errors skip
        // the read loop and are reported after it with their number.
        if (error == platform::ErrorFileNotFound || error == platform::ErrorPathNotFound) {
            return "Registry file \"" + file + "\" not found";
        }
        std::vector<char> block(65536);
        while (error == platform::ErrorSuccess) {
            std::uint32_t got = 0;
            error = platform::ReadFile(in, block.data(), static_cast<std::uint32_t>(block.size()),
                                       &got);
            // Zero bytes without an error mark the end of the file.
            if (got == 0) break;
            // Blocks are cut at 65536 bytes without regard to line ends, so a line may reach the
            // hive in two pieces.
            hive_.Feed(block.data(), got);
        }
        platform::CloseFile(in);
        if (error != platform::ErrorSuccess) {
            return "Cannot read registry file \"" + file + "\" (system error " +
                   std::to_string(error) + ")";
        }
        // Reached only after the whole file was read. After a read error the hive stays partly
        // filled, and OpenMachine throws instead of handing it out.
        hive_.End();
        return {};
    }

  private:
    wine::RegHive hive_;
};

// The prefix's drives. POSIX has no short (8.3) aliases: a path is its own
// short form.
class PrefixFiles : public FileView {
  public:
    explicit PrefixFiles(std::string prefix) : prefix_(std::move(prefix)) {}

    bool FileExists(const std::string& path) override {
        std::string local = wine::LocalPath(prefix_, path);
        if (local.empty()) return false;
        platform::PathKind kind = platform::KindOfPath(local);
        // Whatever is neither missing nor a folder counts as a file. A path that LocalPath cannot
        // resolve was already answered with false.
        return kind != platform::PathKind::Missing && kind != platform::PathKind::Folder;
    }
    bool ShortPath(const std::string& longPath, std::string* shortPath) override {
        // 255 characters pass and 256 fail; on failure shortPath is left untouched.
        if (longPath.empty() || longPath.size() >= 256) return false;
        *shortPath = longPath;
        return true;
    }

  private:
    std::string prefix_;
};

}  // namespace

// Throws ExportError when there is no prefix or its registry cannot be loaded, so a returned
// Machine has its hive completely read. The registry and the files both come from the same prefix
// folder.
Machine OpenMachine() {
    const std::string prefix = wine::PrefixFolder();
    if (prefix.empty()) throw ExportError("No Wine prefix: neither WINEPREFIX nor HOME is set");
    auto registry = std::make_unique<PrefixRegistry>();
    std::string problem = registry->Load(prefix + "/system.reg");
    if (!problem.empty()) throw ExportError(problem);
    return Machine{std::move(registry), std::make_unique<PrefixFiles>(prefix)};
}

// Zero means the names differ at most in case, as "alpha" and "ALPHA" do.
int CompareValueNames(const std::string& a, const std::string& b) {
    return wine::CompareCp1252IgnoreCase(a, b);
}

}  // namespace assocdump
