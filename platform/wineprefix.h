// POSIX only: the Wine prefix whose registry and drives stand in for the
// Windows machine ($WINEPREFIX, else ~/.wine).
#pragma once

#include <string>

namespace platform {

// The prefix folder without a trailing slash; empty when neither
// $WINEPREFIX nor $HOME is set.
std::string WinePrefixDirectory();

}  // namespace platform
