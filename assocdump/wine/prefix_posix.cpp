// The prefix folder, and Windows paths resolved inside it: drive letters
// through its dosdevices links, each component matched without regard to
// case (folded as Wine folds names).
#include <cstdlib>
#include <string>
#include <vector>

#include "assocdump/wine/codepage1252.h"
#include "assocdump/wine/prefix.h"
#include "platform/folders.h"

namespace assocdump::wine {
namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// The entry of folder whose name equals component without regard to case
// (an exact match first, as it is the common case).
bool FindEntry(const std::string& folder, const std::string& component, std::string* entry) {
    std::string utf8 = Utf16ToUtf8(Cp1252ToUtf16(component));
    if (platform::KindOfPath(folder + "/" + utf8) != platform::PathKind::Missing) {
        *entry = utf8;
        return true;
    }
    std::vector<std::string> names;
    if (!platform::FolderEntries(folder, &names)) return false;
    std::u16string wanted = Cp1252ToUtf16(component);
    for (const std::string& name : names) {
        if (CompareUnitsFolded(Utf8ToUtf16(name), wanted) == 0) {
            *entry = name;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string PrefixFolder() {
    std::string dir;
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) {
        dir = prefix;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.wine";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string LocalPath(const std::string& prefix, const std::string& path) {
    std::string base;
    std::size_t at = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        if (path.size() == 2 || !IsSlash(path[2])) return {};  // drive-relative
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

}  // namespace assocdump::wine
