// Windows paths resolved inside a Wine prefix: drive letters through its
// dosdevices links, each component matched without regard to case (folded
// as Wine folds names).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/codepage1252.h"
#include "platform/shortpath.h"
#include "platform/wineprefix.h"

namespace platform {
namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// The entry of folder whose name equals component without regard to case
// (an exact match first, as it is the common case).
bool FindEntry(const std::string& folder, const std::string& component, std::string* entry) {
    std::string utf8 = Utf16ToUtf8(Cp1252ToUtf16(component));
    struct stat st {};
    if (lstat((folder + "/" + utf8).c_str(), &st) == 0) {
        *entry = utf8;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::u16string wanted = Cp1252ToUtf16(component);
    bool found = false;
    while (dirent* d = readdir(dir)) {
        if (CompareUnitsFolded(Utf8ToUtf16(d->d_name), wanted) == 0) {
            *entry = d->d_name;
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The POSIX path of a Windows path, or empty when it cannot be resolved.
std::string Resolve(const std::string& path) {
    std::string base;
    std::size_t at = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        if (path.size() == 2 || !IsSlash(path[2])) return {};  // drive-relative
        std::string prefix = WinePrefixDirectory();
        if (prefix.empty()) return {};
        char drive = static_cast<char>(path[0] | 0x20);
        base = prefix + "/dosdevices/" + drive + ":";
        at = 3;
    } else if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
        return {};  // network paths are not reachable here
    } else if (!path.empty() && IsSlash(path[0])) {
        base = "";
        at = 1;
    } else {
        base = ".";
    }
    std::vector<std::string> parts;
    while (at <= path.size()) {
        std::size_t end = at;
        while (end < path.size() && !IsSlash(path[end])) ++end;
        std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (part.find('\0') != std::string::npos || part.find('*') != std::string::npos ||
                part.find('?') != std::string::npos) {
                return {};
            }
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string current = base;
    for (const std::string& part : parts) {
        std::string entry;
        if (!FindEntry(current.empty() ? "/" : current, part, &entry)) return {};
        current += "/" + entry;
    }
    return current.empty() ? "/" : current;
}

}  // namespace

bool WindowsFileExists(const std::string& path) {
    std::string local = Resolve(path);
    if (local.empty()) return false;
    struct stat st {};
    return stat(local.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool WindowsShortPath(const std::string& longPath, std::string* shortPath) {
    if (longPath.empty() || longPath.size() >= 256) return false;
    *shortPath = longPath;
    return true;
}

}  // namespace platform
