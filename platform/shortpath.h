// Files named by Windows paths: the existence test and the short (8.3) form.
//
// On POSIX the paths are those of a Wine prefix ($WINEPREFIX, else ~/.wine):
// the drive letter maps through the prefix's dosdevices folder and each path
// component matches without regard to case, as Wine matches them. Paths
// without a drive are taken relative to the current directory ("\x" relative
// to the root of the file system, Wine's drive Z:).
#pragma once

#include <string>

namespace platform {

// True when path names an existing file (not a folder).
bool WindowsFileExists(const std::string& path);

// The short form of an existing path, as GetShortPathNameA gives it into a
// buffer of 256 characters; false when the call fails or the result would not
// fit. POSIX has no short aliases: there the path comes back unchanged.
bool WindowsShortPath(const std::string& longPath, std::string* shortPath);

}  // namespace platform
