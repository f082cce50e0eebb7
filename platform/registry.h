// Windows only: read-only access to the machine registry (HKEY_LOCAL_MACHINE)
// through advapi32's A functions. Names and data come as single bytes in the
// ANSI code page. (The POSIX side has no registry of its own; assocdump reads
// a Wine prefix's files there, assocdump/wine/.)
#pragma once

#include <string>
#include <vector>

namespace platform {

struct RegistryKey;

// Opens HKEY_LOCAL_MACHINE\path for reading; null when the key does not exist
// or cannot be opened.
RegistryKey* OpenMachineKey(const std::string& path);
void CloseRegistryKey(RegistryKey* key);

// The names of the key's subkeys in the order the registry enumerates them.
bool RegistrySubkeyNames(RegistryKey* key, std::vector<std::string>* names);
// The names of the key's values ("" for the default value when it is set).
bool RegistryValueNames(RegistryKey* key, std::vector<std::string>* names);

// Reads the value of that name as a string: true with *data for REG_SZ and
// REG_EXPAND_SZ values (data up to its first NUL, no expansion), and for a
// value of any type without data (the empty string); false when the value is
// missing, of another type, or cannot be read.
bool ReadRegistryString(RegistryKey* key, const std::string& name, std::string* data);

// Compares two names without regard to case by the user's locale, the order
// in which lists of value names are sorted (<0, 0, >0).
int CompareTextIgnoreCase(const std::string& a, const std::string& b);

}  // namespace platform
