// Win32 side of the platform layer: loading libraries by path.
#include <windows.h>
// winuser.h maps this name to CharUpperA; the layer has its own.
#undef AnsiUpper

#include <string>

#include "platform/platform.h"

namespace platform {

LibraryHandle LoadLibraryByPath(const std::string& path) {
    // No error boxes for a file that is not a library or lacks a dependency.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    SetErrorMode(old);
    return reinterpret_cast<LibraryHandle>(module);
}

void* FindExport(LibraryHandle library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibrary(LibraryHandle library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform
