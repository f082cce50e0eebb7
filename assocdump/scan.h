// The association scan over any registry and file system.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "assocdump/associations.h"
#include "assocdump/registry_view.h"

namespace assocdump {

// The key whose subkeys are the class list.
inline constexpr const char* ClassesKey = "Software\\CLASSES";

// Longest program path taken (the long-path buffer of 256 characters).
inline constexpr std::size_t MaxProgramPath = 256;

// No key of the class list names the class.
inline constexpr std::size_t NoNamingKey = static_cast<std::size_t>(-1);

// Finds the extension key of a class: the position in classList of the first
// key K for which ReadOpen(ClassesKey + "\\" + K, className) is not empty, or
// NoNamingKey. Called for the classes with a command, in list order.
using NamingKeySearch =
    std::function<std::size_t(RegistryView& registry, const std::vector<std::string>& classList,
                              const std::string& className)>;

// ExportAssociations over the given registry and file system. The class
// search reads every key of the list once, at the first class with a command
// (ClassIndex), instead of searching the list from its top for each class.
void ExportAssociationsFrom(RegistryView& registry, FileView& files, const std::string& fileName,
                            int writeMode);

// The same scan with another class search (a reference search in tests).
void ExportAssociationsWith(RegistryView& registry, FileView& files, const std::string& fileName,
                            int writeMode, const NamingKeySearch& search);

// The extension field of an extension key name: the name without its dot,
// padded with blanks to 6 characters.
std::string ExtensionField(const std::string& keyName);

}  // namespace assocdump
