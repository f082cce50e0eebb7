/*
 * Answers both questions with plain POSIX calls, stat for the kind and a directory stream for the
 * names.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/folders.h"

namespace platform {

PathKind KindOfPath(const std::string& path) {
    struct stat st {};
    // Any failure of stat counts as Missing, including a dangling link or a parent that may not be
    // searched.
    if (stat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::File;
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    return PathKind::Other;
}

bool FolderEntries(const std::string& folder, std::vector<std::string>* names) {
    // Cleared before opening, so a failed call leaves an empty list.
    names->clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
            names->emplace_back(d->d_name);
        }
    }
    closedir(dir);
    return true;
}

}  // namespace platform
