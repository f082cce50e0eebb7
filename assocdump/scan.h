// The association scan over any registry and file system.
#pragma once

#include <string>

#include "assocdump/associations.h"
#include "assocdump/registry_view.h"

namespace assocdump {

// How the extension key of a class is found. Both give the same file:
// Literal runs ReadOpen over the class list from its top for every class;
// Indexed reads every key once first.
enum class ExtensionSearch { Literal, Indexed };

// The key whose subkeys are the class list.
inline constexpr const char* ClassesKey = "Software\\CLASSES";

// Longest program path taken (the long-path buffer of 256 characters).
inline constexpr std::size_t MaxProgramPath = 256;

// Throws ExportError when this machine has no registry to read (on POSIX: no
// Wine prefix, or its system.reg missing or unreadable), before any file is
// touched.
void CheckMachineRegistry();

// ExportAssociations over the given registry and file system.
void ExportAssociationsFrom(RegistryView& registry, FileView& files, const std::string& fileName,
                            int writeMode, ExtensionSearch search = ExtensionSearch::Indexed);

// The extension field of an extension key name: the name without its dot,
// padded with blanks to 6 characters.
std::string ExtensionField(const std::string& keyName);

}  // namespace assocdump
