/*
 * Tells what kind of thing a path names and lists a folder's entries, both through the ANSI Win32
 * calls; the listing turns to the path check only when its search finds nothing at all.
 */
#include <windows.h>

#include <cstring>

#include "platform/folders.h"

namespace platform {

PathKind KindOfPath(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::File;
}

bool FolderEntries(const std::string& folder, std::vector<std::string>* names) {
    names->clear();
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        // Only an empty drive root has no entry at all, not even ".".
        return GetLastError() == ERROR_FILE_NOT_FOUND && KindOfPath(folder) == PathKind::Folder;
    }
    // FindFirstFileA has already filled entry, so its name is handled before FindNextFileA
    // overwrites it.
    do {
        if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0) {
            names->emplace_back(entry.cFileName);
        }
    } while (FindNextFileA(search, &entry));
    ::FindClose(search);
    return true;
}

}  // namespace platform
