// The start-up's question for the shared libgcc (libgcc_lookup_win32.cpp):
// this test program is built with it, so its own GetModuleHandleA calls go
// through the same slot as the start-up's.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(ModuleHandle, TheSharedLibgccIsNeverReportedAndOtherNamesAreAnswered) {
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("libgcc_s_dw2-1.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("LIBGCC_S_DW2-1.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    HMODULE program = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, nullptr, &program));
    EXPECT_EQ(GetModuleHandleA(nullptr), program);
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), GetModuleHandleW(L"kernel32.dll"));
    EXPECT_NE(GetModuleHandleA("KERNEL32"), nullptr);
    EXPECT_EQ(GetModuleHandleA("libgcc_s_dw2-1.dll.other"), nullptr);
    EXPECT_EQ(GetModuleHandleA("no-such-module.dll"), nullptr);
#if defined(__i386__)
    // The 32-bit program answers through its own code, not kernel32's.
    HMODULE answering = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(&GetModuleHandleA), &answering));
    EXPECT_EQ(answering, program);
#endif
}

}  // namespace
#endif
