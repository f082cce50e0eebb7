// The class search as the scan is written down, for tests and benchmarks: for
// each class, ReadOpen over the class list from its top until a key names
// it. The indexed search of the program is checked and timed against it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "assocdump/registry_view.h"

namespace assocdump_test {

// The position of the first key of classList that names className, or
// assocdump::NoNamingKey.
std::size_t LiteralNamingKey(assocdump::RegistryView& registry,
                             const std::vector<std::string>& classList,
                             const std::string& className);

enum class ExtensionSearch { Literal, Indexed };

// The scan with either search; both write the same file.
void ExportWith(ExtensionSearch search, assocdump::RegistryView& registry,
                assocdump::FileView& files, const std::string& fileName, int writeMode);

}  // namespace assocdump_test
