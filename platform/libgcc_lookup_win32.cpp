// The start-up of every 32-bit module (program or library) that GCC builds
// registers the module's unwind tables. It first asks GetModuleHandleA
// whether the shared libgcc_s_dw2-1.dll is loaded, to register them there
// instead. These modules link libgcc statically and unwind through their
// own copy, which only finds the tables registered with it, so that answer
// must be "no" whatever the process has loaded. Under Wine the question
// itself costs about 1.4 ms per module loaded (Wine looks for the file in
// every folder of the search path), on every load of a filter library.
//
// The module's import slot for GetModuleHandleA is therefore its own: the
// shared libgcc is never reported, and every other name is answered by
// GetModuleHandleExA, as GetModuleHandleA answers it. The library and the
// programs are built with this file.
#if defined(__i386__)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

bool IsSharedLibgcc(const char* name) {
    static const char wanted[] = "libgcc_s_dw2-1.dll";
    for (int i = 0; wanted[i] != '\0'; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != wanted[i]) return false;
    }
    return name[sizeof wanted - 1] == '\0';
}

HMODULE WINAPI ModuleHandle(const char* name) {
    if (name != nullptr && IsSharedLibgcc(name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name, &module)
               ? module
               : nullptr;
}

}  // namespace

// The slot the start-up code calls through (__imp__GetModuleHandleA@4).
extern "C" HMODULE(WINAPI* const imp_GetModuleHandleA)(const char*) __asm__(
    "__imp__GetModuleHandleA@4") = ModuleHandle;
#endif
