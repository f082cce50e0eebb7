// The Windows registry through advapi32's A functions, opened read-only.
#include <windows.h>

#include <vector>

#include "platform/registry.h"

namespace platform {

struct RegistryKey {
    HKEY handle;
};

// The caller owns the result and hands it to CloseRegistryKey, which closes the handle and frees
// the object. Null stands for every failure to open, with no reason kept.
RegistryKey* OpenMachineKey(const std::string& path) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return nullptr;
    }
    return new RegistryKey{handle};
}

void CloseRegistryKey(RegistryKey* key) {
    if (!key) return;
    RegCloseKey(key->handle);
    delete key;
}

namespace {

// Lists the subkey or value names of a key; which comes from the enumerator,
// with the longest name taken from RegQueryInfoKeyA.
template <typename Enumerate>
bool EnumerateNames(HKEY handle, DWORD longest, Enumerate enumerate,
                    std::vector<std::string>* names) {
    // RegQueryInfoKeyA counts the longest name without its final NUL, so the buffer needs room
    // beyond it. A longest of 300 gives 302 characters; a longest of 10 gives the floor of 256.
    std::vector<char> name(longest + 2 > 256 ? longest + 2 : 256);
    for (DWORD i = 0;; ++i) {
        // size goes in as the room in the buffer and comes back as the name's length without the
        // NUL, so it is set anew on each pass.
        DWORD size = static_cast<DWORD>(name.size());
        LONG rc = enumerate(handle, i, name.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_MORE_DATA) {
            // A longer name can appear after the query. The buffer doubles and the same index is
            // asked for again; at index 0 the unsigned decrement wraps and the loop's increment
            // brings it back to 0.
            name.resize(name.size() * 2);
            --i;
            continue;
        }
        // Names gathered before the failure stay in the list, so a caller that gets false may
        // still hold part of it.
        if (rc != ERROR_SUCCESS) return false;
        names->emplace_back(name.data(), size);
    }
    return true;
}

}  // namespace

bool RegistrySubkeyNames(RegistryKey* key, std::vector<std::string>* names) {
    names->clear();
    if (!key) return false;
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyA(key->handle, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return EnumerateNames(
        key->handle, longest,
        [](HKEY h, DWORD i, char* name, DWORD* size) {
            return RegEnumKeyExA(h, i, name, size, nullptr, nullptr, nullptr, nullptr);
        },
        names);
}

bool RegistryValueNames(RegistryKey* key, std::vector<std::string>* names) {
    names->clear();
    if (!key) return false;
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyA(key->handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longest, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return EnumerateNames(
        key->handle, longest,
        [](HKEY h, DWORD i, char* name, DWORD* size) {
            return RegEnumValueA(h, i, name, size, nullptr, nullptr, nullptr, nullptr);
        },
        names);
}

bool ReadRegistryString(RegistryKey* key, const std::string& name, std::string* data) {
    data->clear();
    if (!key) return false;
    DWORD type = 0, size = 0;
    // The first call passes no buffer and learns just the type and the size in bytes.
    if (RegQueryValueExA(key->handle, name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (size == 0) return true;  // no data reads as the empty string, whatever the type
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // Registry strings may be stored without a final NUL; the spare byte leaves a place to add
    // one.
    std::vector<char> buffer(size + 1);
    for (;;) {
        // The spare byte is kept out of room, so buffer[room] below stays in range even when the
        // data fills all the rest.
        DWORD room = static_cast<DWORD>(buffer.size() - 1);
        LONG rc = RegQueryValueExA(key->handle, name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(buffer.data()), &room);
        // The value can grow between the two calls; room then holds the size it needs now. Its
        // type can change as well, which is why it is tested again after the read.
        if (rc == ERROR_MORE_DATA) {
            buffer.resize(room + 1);
            continue;
        }
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
        buffer[room] = '\0';
        data->assign(buffer.data());  // up to the first NUL
        return true;
    }
}

int CompareTextIgnoreCase(const std::string& a, const std::string& b) {
    // CompareStringA returns 1, 2 or 3 for less, equal or greater, and taking away CSTR_EQUAL (2)
    // makes that -1, 0 or 1. Its 0 means failure, and then a bytewise comparison, which does
    // regard case, decides.
    int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                           static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
    return r == 0 ? a.compare(b) : r - CSTR_EQUAL;
}

}  // namespace platform
