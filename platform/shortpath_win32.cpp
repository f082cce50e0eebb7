/*
 * Asks Windows for a path's short form and copies it out on success alone, leaving the caller's
 * string untouched otherwise.
 */
#include <windows.h>

#include "platform/shortpath.h"

namespace platform {

bool WindowsShortPath(const std::string& longPath, std::string* shortPath) {
    char buffer[256];
    DWORD n = GetShortPathNameA(longPath.c_str(), buffer, sizeof buffer);
    // When the buffer is too small, the call returns the size it needs, not zero.
    if (n == 0 || n >= sizeof buffer) return false;
    shortPath->assign(buffer, n);
    return true;
}

}  // namespace platform
