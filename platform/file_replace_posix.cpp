// POSIX side of the files written beside their name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errno_posix.h"
#include "platform/file_replace.h"

namespace platform {

namespace {

// Keeps errno across the clean-up after a failure.
ErrorCode FailAfter(int fd, const std::string& temporary) {
    const int e = errno;
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    return ErrorOfErrno(e);
}

std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

ErrorCode WriteBeside(const std::string& path, std::string_view bytes, std::uint32_t mode,
                      std::string* temporary) {
    std::string name = path + ".XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return ErrorOfErrno(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailAfter(fd, name);
        if (n == 0) {
            errno = ENOSPC;  // a write that takes nothing: no room
            return FailAfter(fd, name);
        }
        done += static_cast<std::size_t>(n);
    }
    if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0 || fsync(fd) != 0) {
        return FailAfter(fd, name);
    }
    if (close(fd) != 0) return FailAfter(-1, name);
    *temporary = std::move(name);
    return ErrorSuccess;
}

ErrorCode RenameFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return ErrorOfErrno(errno);
    // The new name on the disk too; a folder that cannot be synced changes
    // nothing about the rename itself.
    const int folder = open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return ErrorSuccess;
}

ErrorCode RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0 ? ErrorSuccess : ErrorOfErrno(errno);
}

}  // namespace platform
