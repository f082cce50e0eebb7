// The Wine prefix whose registry and drives stand in for the Windows machine
// on POSIX ($WINEPREFIX, else ~/.wine, as Wine itself looks for it).
#pragma once

#include <string>

namespace assocdump::wine {

// The prefix folder without a trailing slash; empty when neither
// $WINEPREFIX nor $HOME is set.
std::string PrefixFolder();

// The local path of a Windows path inside the prefix, or empty when it
// cannot be resolved. The drive letter maps through the prefix's dosdevices
// folder and each component matches without regard to case, as Wine matches
// names; paths without a drive are taken relative to the current folder
// ("\x" relative to the root of the file system, Wine's drive Z:).
std::string LocalPath(const std::string& prefix, const std::string& windowsPath);

}  // namespace assocdump::wine
