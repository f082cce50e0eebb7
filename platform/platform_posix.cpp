// POSIX side of the platform layer.
#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errno_posix.h"
#include "platform/platform.h"
#include "platform/platform_common.h"

namespace platform {

namespace {

// Several errno values share one Windows code, so the mapping cannot be turned back. A value not
// listed becomes ErrorGenFailure, so an unknown failure never reads as success.
ErrorCode FromErrno(int e) {
    switch (e) {
    case 0:
        return ErrorSuccess;
    case ENOENT:
        return ErrorFileNotFound;
    case ENOTDIR:
        return ErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return ErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ErrorAccessDenied;
    case EBADF:
        return ErrorInvalidHandle;
    case ENOMEM:
        return ErrorNotEnoughMemory;
    case EROFS:
        return ErrorWriteProtect;
    case ETXTBSY:
        return ErrorSharingViolation;
    case EEXIST:
        return ErrorFileExists;
    case EINVAL:
        return ErrorInvalidParameter;
    case EPIPE:
        return ErrorBrokenPipe;
    case ENOSPC:
    case EDQUOT:
        return ErrorDiskFull;
    case EFBIG:
        return ErrorFileTooLarge;
    case ENOTEMPTY:
        return ErrorDirNotEmpty;
    case EBUSY:
        return ErrorBusy;
    case ENAMETOOLONG:
        return ErrorFilenameExcedRange;
    case EIO:
        return ErrorIoDevice;
    case ENOSYS:
    case EOPNOTSUPP:
        return ErrorNotSupported;
    default:
        return ErrorGenFailure;
    }
}

// Call this right after the failing call, before anything else can overwrite errno.
ErrorCode LastError() { return FromErrno(errno); }

// The errno that each error number stands for, for its words.
int ToErrno(ErrorCode code) {
    switch (code) {
    case ErrorFileNotFound:
    case ErrorPathNotFound:
        return ENOENT;
    case ErrorTooManyOpenFiles:
        return EMFILE;
    case ErrorAccessDenied:
        return EACCES;
    case ErrorInvalidHandle:
        return EBADF;
    case ErrorNotEnoughMemory:
        return ENOMEM;
    case ErrorWriteProtect:
        return EROFS;
    case ErrorSharingViolation:
        return ETXTBSY;
    case ErrorFileExists:
    case ErrorAlreadyExists:
        return EEXIST;
    case ErrorInvalidParameter:
        return EINVAL;
    case ErrorBrokenPipe:
        return EPIPE;
    case ErrorDiskFull:
        return ENOSPC;
    case ErrorNegativeSeek:
        return EINVAL;
    case ErrorFileTooLarge:
        return EFBIG;
    case ErrorDirNotEmpty:
        return ENOTEMPTY;
    case ErrorBusy:
        return EBUSY;
    case ErrorFilenameExcedRange:
        return ENAMETOOLONG;
    case ErrorDirectory:
        return ENOTDIR;
    case ErrorIoDevice:
        return EIO;
    case ErrorNotSupported:
        return EOPNOTSUPP;
    default:
        return 0;
    }
}

// Windows tells a missing file (2) from a missing folder on the way (3).
ErrorCode OpenError(const std::string& path) {
    // Saved first, because the stat below may change errno.
    int e = errno;
    if (e == ENOENT) {
        // The slash stays on the folder, so "/x" is checked as "/" and not as an empty path;
        // "a/b.txt" gives "a/", and a bare name gives ".". If that folder exists, ENOENT keeps its
        // meaning of a missing file.
        std::size_t cut = path.rfind('/');
        std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ErrorPathNotFound;
    }
    return FromErrno(e);
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths

char PathSeparator() { return '/'; }

std::string ProgramPath() {
    // The buffer grows until the link fits; the kernel refuses a path over
    // PATH_MAX itself (ENAMETOOLONG), which gives the empty path.
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0) return std::string();
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<std::size_t>(n));
            return IsAbsolutePath(path) ? path : std::string();
        }
        buf.resize(buf.size() * 2);
    }
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

// ---------------------------------------------------------------------------
// Folder search. The entries are read at once and sorted by name without
// regard to case, the order an NTFS folder lists them in, so the result does
// not depend on the order of the folder's directory blocks.

struct FolderSearch {
    std::vector<std::string> names;
    // Index of the name to hand out next; it is 1 once FindFirst has returned.
    std::size_t next = 0;
};

namespace {

// folder must end in a slash, as the name is appended directly. stat follows symbolic links, so a
// link to a folder counts as a folder; a link that leads nowhere gets neither type bit.
std::uint32_t AttributesOf(const std::string& folder, const char* name) {
    struct stat st;
    std::uint32_t attributes = 0;
    std::string path = folder + name;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            attributes |= AttributeDirectory;
        else
            attributes |= AttributeArchive;
        // Only a refusal for lack of permission marks the entry read-only; access can fail for
        // other reasons, such as a read-only file system, and those leave the bit clear.
        if (access(path.c_str(), W_OK) != 0 && errno == EACCES) attributes |= AttributeReadOnly;
    }
    if (name[0] == '.' && std::string(name) != "." && std::string(name) != "..")
        attributes |= AttributeHidden;
    return attributes;
}

// Compares upper-cased bytes as unsigned, so accented letters sort after ASCII. A name that begins
// another comes first ("ab" before "ABC"). Names that differ only in case fall back to their raw
// bytes, which keeps the order fixed when a folder holds both.
bool LessNoCase(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(AnsiUpperCp1252(a[i]));
        unsigned char y = static_cast<unsigned char>(AnsiUpperCp1252(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

FolderSearch* FindFirst(const std::string& pattern, std::uint32_t attributeMask,
                        std::string* name) {
    std::size_t cut = pattern.rfind('/');
    std::string folder = cut == std::string::npos ? std::string("./") : pattern.substr(0, cut + 1);
    std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return nullptr;
    auto* search = new FolderSearch;
    while (dirent* entry = readdir(dir)) {
        // The name is tested first, which spares non-matching entries the system calls in
        // AttributesOf.
        if (!WildcardMatch(mask, entry->d_name)) continue;
        if (!SearchAdmits(AttributesOf(folder, entry->d_name), attributeMask)) continue;
        search->names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(search->names.begin(), search->names.end(), LessNoCase);
    if (search->names.empty()) {
        delete search;
        return nullptr;
    }
    *name = search->names[search->next++];
    return search;
}

// Serves the list gathered by FindFirst, so later changes to the folder do not show. At the end
// *name keeps its previous value.
bool FindNext(FolderSearch* search, std::string* name) {
    if (!search || search->next >= search->names.size()) return false;
    *name = search->names[search->next++];
    return true;
}

void FindClose(FolderSearch* search) { delete search; }

// ---------------------------------------------------------------------------
// Files

struct File {
    int fd;
};

ErrorCode OpenForReading(const std::string& path, File** file) {
    *file = nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return OpenError(path);
    struct stat st;
    // Opening a folder read-only succeeds on POSIX, so it has to be recognised afterwards. No File
    // owns the descriptor yet, hence the close here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return ErrorAccessDenied;  // as Windows answers for a folder
    }
    *file = new File{fd};
    return ErrorSuccess;
}

ErrorCode CreateForWriting(const std::string& path, File** file) {
    *file = nullptr;
    // Opened without emptying, then locked, then emptied: a file that
    // another writer holds (another peeler converting into it) is refused
    // and left as it is, as Windows refuses it through the sharing mode. A
    // file system that keeps no locks is written unlocked, as before.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return OpenError(path);
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return ErrorSharingViolation;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0 && ftruncate(fd, 0) != 0) {
        const ErrorCode error = LastError();
        close(fd);
        return error;
    }
    *file = new File{fd};
    return ErrorSuccess;
}

// A single read may return less than asked, from a pipe for example, so the loop goes on until
// count is reached or the input ends: with count 100, reads of 60 and 40 give one result of 100.
// After an error, *read still tells how many bytes arrived before it.
ErrorCode ReadFile(File* file, void* buffer, std::uint32_t count, std::uint32_t* read) {
    *read = 0;
    if (!file) return ErrorInvalidHandle;
    auto* p = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(file->fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *read = done;
            return LastError();
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    *read = done;
    return ErrorSuccess;
}

// A partial write is continued from p + done, so success means that all count bytes were accepted.
// On failure *written holds the part that went out.
ErrorCode WriteFile(File* file, const void* buffer, std::uint32_t count, std::uint32_t* written) {
    *written = 0;
    if (!file) return ErrorInvalidHandle;
    auto* p = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(file->fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *written = done;
            return LastError();
        }
        done += static_cast<std::uint32_t>(n);
    }
    *written = done;
    return ErrorSuccess;
}

ErrorCode SeekFile(File* file, std::int64_t distance, SeekOrigin origin, std::int64_t* position) {
    if (!file) return ErrorInvalidHandle;
    int whence;
    switch (origin) {
    case SeekOrigin::Begin:
        whence = SEEK_SET;
        break;
    case SeekOrigin::Current:
        whence = SEEK_CUR;
        break;
    case SeekOrigin::End:
        whence = SEEK_END;
        break;
    default:
        // An enum class can hold a number outside its named values, so a cast from a plain integer
        // can end up here.
        return ErrorInvalidParameter;
    }
    off_t result = lseek(file->fd, static_cast<off_t>(distance), whence);
    // whence is valid by now, so EINVAL is taken to mean a position before the start. *position is
    // written only on success.
    if (result < 0) return errno == EINVAL ? ErrorNegativeSeek : LastError();
    if (position) *position = result;
    return ErrorSuccess;
}

ErrorCode FileSize(File* file, std::uint64_t* size) {
    *size = 0;
    if (!file) return ErrorInvalidHandle;
    struct stat st;
    // Asking the descriptor leaves the read or write position where it is.
    if (fstat(file->fd, &st) != 0) return LastError();
    *size = static_cast<std::uint64_t>(st.st_size);
    return ErrorSuccess;
}

void CloseFile(File* file) {
    if (!file) return;
    close(file->fd);
    delete file;
}

std::string ErrorText(ErrorCode code) {
    const int e = ToErrno(code);
    if (e == 0) return "system error " + std::to_string(code);
    return std::strerror(e);
}

bool IsSameFile(File* file, const std::string& path) {
    if (!file) return false;
    struct stat open, named;
    if (fstat(file->fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
    // Inode numbers are unique only within one device, so both must agree. stat follows links, so
    // a symbolic link to the open file also counts as the same file.
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// ---------------------------------------------------------------------------
// Console and command line

std::FILE* StandardOutput() { return stdout; }

void WriteStandardOutputDirectly(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // Continues after partial writes and interruptions; another failure ends the loop, and the
    // caller is not told.
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Each argument brings its own leading space: "prog a b" gives " a b", and a program name alone
// gives an empty tail.
std::string CommandTail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    return tail;
}

// ---------------------------------------------------------------------------
// Text

char AnsiUpper(char c) { return AnsiUpperCp1252(c); }

// ---------------------------------------------------------------------------
// For the layer's other POSIX files

ErrorCode ErrorOfErrno(int e) { return FromErrno(e); }

}  // namespace platform
