/*
 * Writes the values of every case into a redirected HKEY_LOCAL_MACHINE and creates the program
 * files on the real drive C. The redirection has to come before the first write or delete under
 * that root, and tear-down clears the cases' keys before it lifts the redirection. The name in
 * g_override links the two halves.
 */
#include <windows.h>

#include <filesystem>
#include <set>

#include "assocdump/testing/machine_fixture.h"

namespace fs = std::filesystem;

namespace assocdump_test {
namespace {

// The part of each key path before its first backslash, without duplicates.
// LexivoTwice\shell\Open\Command gives LexivoTwice; .lxt1 has no backslash, so find returns npos
// and substr keeps it whole.
std::set<std::string> TopKeys(const std::vector<Case>& cases) {
    std::set<std::string> keys;
    for (const Case& c : cases) {
        for (const Value& v : c.values) keys.insert(v.key.substr(0, v.key.find('\\')));
    }
    return keys;
}

// The scan's HKEY_LOCAL_MACHINE is redirected, for this process only, to a
// key of its own under HKEY_CURRENT_USER: other tests that scan the same
// prefix at the same time never see these keys.
std::string g_override;

// Deletes under whatever HKEY_LOCAL_MACHINE means at that moment, so it belongs between the
// redirection and its end.
void RemoveKeys(const std::vector<Case>& cases) {
    for (const std::string& key : TopKeys(cases)) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ("Software\\Classes\\" + key).c_str());
    }
}

}  // namespace

bool SetUpMachineFixture(const std::vector<Case>& cases, std::string* why) {
    // The process id keeps test processes that run side by side on separate keys.
    g_override = "Software\\LexivoScanTest" + std::to_string(GetCurrentProcessId());
    HKEY machine = nullptr;
    // Process ids are reused, so a key left by an earlier run may still bear this name.
    RegDeleteTreeA(HKEY_CURRENT_USER, g_override.c_str());
    if (RegCreateKeyExA(HKEY_CURRENT_USER, g_override.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &machine, nullptr) != ERROR_SUCCESS) {
        *why = "cannot create HKEY_CURRENT_USER\\" + g_override;
        return false;
    }
    LONG redirected = RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine);
    // The redirection holds its own reference to the key, so this handle is no longer needed.
    RegCloseKey(machine);
    if (redirected != ERROR_SUCCESS) {
        *why = "cannot redirect HKEY_LOCAL_MACHINE";
        return false;
    }
    RemoveKeys(cases);
    for (const Case& c : cases) {
        for (const Value& v : c.values) {
            HKEY key = nullptr;
            std::string path = "Software\\Classes\\" + v.key;
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &key, nullptr) != ERROR_SUCCESS) {
                *why = "cannot create " + path;
                return false;
            }
            LONG rc;
            // No data pointer and a size of 0 store a value that has a type but no bytes, even for
            // REG_DWORD.
            if (v.kind == Kind::EmptyBinary || v.kind == Kind::EmptyDword) {
                rc = RegSetValueExA(key, v.name.c_str(), 0,
                                    v.kind == Kind::EmptyBinary ? REG_BINARY : REG_DWORD, nullptr,
                                    0);
            } else if (v.kind == Kind::Dword) {
                DWORD n = static_cast<DWORD>(std::stoul(v.data));
                rc = RegSetValueExA(key, v.name.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&n), sizeof n);
            } else {
                // The size counts the terminating null: LexivoTwice has 11 characters and is
                // stored as 12 bytes.
                rc = RegSetValueExA(key, v.name.c_str(), 0,
                                    v.kind == Kind::String ? REG_SZ : REG_EXPAND_SZ,
                                    reinterpret_cast<const BYTE*>(v.data.c_str()),
                                    static_cast<DWORD>(v.data.size() + 1));
            }
            RegCloseKey(key);
            if (rc != ERROR_SUCCESS) {
                *why = "cannot set a value of " + path;
                return false;
            }
        }
    }
    for (const std::string& file : kFilesOnDisk) {
        fs::path local(file);
        fs::create_directories(local.parent_path());
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            *why = "cannot create " + file;
            return false;
        }
        CloseHandle(h);
    }
    return true;
}

void TearDownMachineFixture(const std::vector<Case>& cases) {
    RemoveKeys(cases);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (!g_override.empty()) RegDeleteTreeA(HKEY_CURRENT_USER, g_override.c_str());
    // The file system is not redirected, so the folders go by name; the error code keeps a failed
    // removal from throwing.
    std::error_code ec;
    fs::remove_all("C:\\lexivo", ec);
    fs::remove_all("C:\\Program Files\\Lexivo Viewer", ec);
}

}  // namespace assocdump_test
