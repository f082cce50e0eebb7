// What a path names, and the plain list of a folder's entries: for code that
// finds its own way through folders by names the system does not match
// itself (the reader of a Wine prefix, the program-existence test).
#pragma once

#include <string>
#include <vector>

namespace platform {

// A regular file, a folder, something else that exists (a device, a pipe),
// or nothing.
enum class PathKind { Missing, File, Folder, Other };

// What path names, symbolic links followed.
PathKind KindOfPath(const std::string& path);

// The names of the folder's entries, "." and ".." left out, in the order
// the system lists them; false when the folder cannot be read.
bool FolderEntries(const std::string& folder, std::vector<std::string>* names);

}  // namespace platform
