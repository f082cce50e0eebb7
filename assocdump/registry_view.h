// What the association scan needs of the registry and the file system: the
// one seam between the scan and a machine, so that the same scan runs over
// this machine (machine_win32.cpp on Windows; the Wine prefix of wine/ on
// POSIX) and over test data (testing/memory_registry.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "assocdump/associations.h"

namespace assocdump {

// Read-only keys under HKEY_LOCAL_MACHINE.
class RegistryView {
  public:
    class Key {
      public:
        virtual ~Key() = default;
        // Subkey names in the order the registry enumerates them.
        virtual std::vector<std::string> SubkeyNames() = 0;
        // Value names in the registry's own order ("" for the default value).
        virtual std::vector<std::string> ValueNames() = 0;
        // False when the value is missing or is not a string (a value without
        // data reads as the empty string, whatever its type).
        virtual bool ReadString(const std::string& name, std::string* data) = 0;
    };

    virtual ~RegistryView() = default;
    // Null when the key does not exist or cannot be opened.
    virtual std::unique_ptr<Key> OpenKey(const std::string& path) = 0;
};

// The two questions the scan asks about a program's path.
class FileView {
  public:
    virtual ~FileView() = default;
    virtual bool FileExists(const std::string& path) = 0;
    // The short (8.3) form; false when none is available.
    virtual bool ShortPath(const std::string& longPath, std::string* shortPath) = 0;
};

// This machine's registry and file system, for one run of the scan.
struct Machine {
    std::unique_ptr<RegistryView> registry;
    std::unique_ptr<FileView> files;
};

// Opens them: on Windows the system's own; on POSIX those of the Wine prefix
// in $WINEPREFIX (else ~/.wine), whose system.reg is read here. Throws
// ExportError, naming the registry file, when there is no registry to read.
Machine OpenMachine();

// The order in which ReadOpen sorts value names: without regard to case, by
// the user's locale (<0, 0, >0).
int CompareValueNames(const std::string& a, const std::string& b);

// Reads one key: with match empty, *result is the data of the first value in
// case-insensitive name order (the default value when it is set); otherwise
// it is match when a value equals it exactly, else empty. *result is empty
// when the key is missing or has no values, or when a value read on the way
// is not a string.
void ReadOpen(RegistryView& registry, const std::string& keyPath, const std::string& match,
              std::string* result);

// The value data by which a key can name a class: for each value in ReadOpen's
// order, its string data, up to the first value that is not a string.
// ReadOpen(key, C) is not empty exactly when C is among them.
std::vector<std::string> NamesGivenByKey(RegistryView& registry, const std::string& keyPath);

}  // namespace assocdump
