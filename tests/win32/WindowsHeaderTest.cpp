// Win32.h after <windows.h>: it compiles, its functions are called beside the system's, and the
// system's macros are there again after it. Built for Windows only.

#include <windows.h>

#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

static_assert(TRUE == 1 && FALSE == 0 && INFINITE == 0xFFFFFFFF && WAIT_TIMEOUT == 258);

TEST(Win32Header, ComesAfterWindowsHeader) {
    // The system's types and the program's side by side.
    static_assert(sizeof(win32::DWORD) == sizeof(DWORD));
    win32::Sleep(0);
    ::Sleep(0);
    EXPECT_EQ(win32::LoadLibraryA("no-such-library-anywhere.dll"), nullptr);
    // A system library by its bare name, from System32.
    win32::HMODULE kernel = win32::LoadLibraryA("kernel32.dll");
    EXPECT_NE(kernel, nullptr);
    if (kernel != nullptr) {
        EXPECT_NE(win32::GetProcAddress(kernel, "GetTickCount"), nullptr);
        win32::FreeLibrary(kernel);
    }
}
