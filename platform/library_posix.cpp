// POSIX side of the platform layer: loading libraries by path.
//
// Only a regular file is loaded, and only after a look at its ELF header and
// program headers (elf_image.h): a folder, a named pipe (whose opening would
// wait for a writer), a device, a file that is no library for this build and a
// truncated library are all turned away here as libraries that cannot be
// loaded, before the system loader opens or maps them.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/elf_image.h"
#include "platform/platform.h"

namespace platform {

namespace {

ElfTarget ThisBuild() {
    ElfTarget target{};
    target.fileClass = sizeof(void*) == 8 ? 2 : 1;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    target.dataEncoding = 2;
#else
    target.dataEncoding = 1;
#endif
#if defined(__x86_64__)
    target.machine = 62;  // EM_X86_64
#elif defined(__i386__)
    target.machine = 3;  // EM_386
#elif defined(__aarch64__)
    target.machine = 183;  // EM_AARCH64
#elif defined(__arm__)
    target.machine = 40;  // EM_ARM
#else
    target.machine = 0;  // left to the loader
#endif
    return target;
}

// True when path names a regular file whose image the loader can map whole.
// The type is known before anything is opened; the file is then opened
// without waiting, in case it was replaced in between, and looked at again.
bool LoadableFile(const std::string& path) {
    struct stat named;
    if (stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened;
    bool loadable = false;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        auto readAt = [fd](std::uint64_t offset, void* buffer, std::size_t count) {
            auto* p = static_cast<char*>(buffer);
            while (count > 0) {
                ssize_t n = pread(fd, p, count, static_cast<off_t>(offset));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                p += n;
                offset += static_cast<std::uint64_t>(n);
                count -= static_cast<std::size_t>(n);
            }
            return true;
        };
        loadable = ElfImageFits(static_cast<std::uint64_t>(opened.st_size), readAt, ThisBuild());
    }
    close(fd);
    return loadable;
}

}  // namespace

LibraryHandle LoadLibraryByPath(const std::string& path) {
    // A name without a slash would send dlopen along the library search path.
    if (path.find('/') == std::string::npos) return nullptr;
    if (!LoadableFile(path)) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(LibraryHandle library, const char* name) {
    if (!library) return nullptr;
    return dlsym(library, name);
}

void UnloadLibrary(LibraryHandle library) {
    if (library) dlclose(library);
}

}  // namespace platform
