// Windows only: the short (8.3) form of a path. (POSIX has no short aliases;
// the reader of a Wine prefix keeps paths as they are, assocdump/wine/.)
#pragma once

#include <string>

namespace platform {

// The short form of an existing path, as GetShortPathNameA gives it into a
// buffer of 256 characters; false when the call fails or the result would not
// fit.
bool WindowsShortPath(const std::string& longPath, std::string* shortPath);

}  // namespace platform
