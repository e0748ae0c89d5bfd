/*
 * Checks the win32 layer's system calls against the real machine: captured debug output, ticks,
 * usable processors, file tests and library loading. Tests that need files make a directory under
 * the system's temporary one and remove it at the end. The library test also switches the current
 * directory, which the whole process shares, and so has to put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "platform/win32/Win32.h"

using namespace win32;

TEST(DebugOutput, CaptureKeepsEachWriteSeparately) {
    DebugOutputCapture capture;
    OutputDebugStringA("label");
    OutputDebugStringA("text\n");
    EXPECT_EQ(capture.writes(), (std::vector<std::string>{"label", "text\n"}));
}

TEST(DebugOutput, NestedCaptureRestoresTheOuterOne) {
    DebugOutputCapture outer;
    {
        DebugOutputCapture inner;
        OutputDebugStringA("inner");
        EXPECT_EQ(inner.writes().size(), 1u);
    }
    // The inner capture is gone by now, so this write has to reach the outer one, which must not
    // have seen "inner".
    OutputDebugStringA("outer");
    EXPECT_EQ(outer.writes(), (std::vector<std::string>{"outer"}));
}

TEST(TickCount, AdvancesAcrossSleep) {
    const DWORD start = GetTickCount();
    Sleep(20);
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 4 is 20. The
    // bound of 15 leaves room for coarse ticks.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - start), 15u);
}

#if defined(__linux__)
// A thread pinned to one processor (as under taskset, or a container's cpuset) may use one, whatever
// the machine has: more worker threads than that would only take turns.
TEST(Processors, CountedFromTheAffinityMaskNotTheMachine) {
    // The mask belongs to the calling thread, so a thread of its own keeps the test runner's mask
    // unchanged.
    std::thread([] {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
        // Processor 0 may be outside the allowed set, so the first allowed one is looked up.
        int first = 0;
        while (!CPU_ISSET(first, &all)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        EXPECT_EQ(UsableProcessorCount(), 1u);
        ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
        EXPECT_EQ(UsableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&all)));
    }).join();
}
#endif

TEST(FileExists, OnlyRegularFilesCount) {
    const auto dir = std::filesystem::temp_directory_path() / "quorvane-fileexists";
    std::filesystem::create_directories(dir);
    const auto file = dir / "a.mid";
    std::ofstream(file) << "x";
    EXPECT_TRUE(FileExists(file.string()));
    EXPECT_FALSE(FileExists(dir.string()));
    EXPECT_FALSE(FileExists((dir / "missing.mid").string()));
    EXPECT_FALSE(FileExists(""));
    std::filesystem::remove_all(dir);
}

TEST(Libraries, BareNameIsNotLoadedFromTheCurrentDirectory) {
    const auto dir = std::filesystem::temp_directory_path() / "quorvane-planted";
    std::filesystem::create_directories(dir);
    // A copy of a real library under a planted name in the current directory.
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libm.so.6", dir / "libplanted.so",
                               std::filesystem::copy_options::overwrite_existing);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // The file is there, and the load by full path below shows that it can be loaded, so a null
    // here comes from the bare name alone.
    EXPECT_EQ(LoadLibraryA("libplanted.so"), nullptr);
    HMODULE byPath = LoadLibraryA((dir / "libplanted.so").c_str());
    EXPECT_NE(byPath, nullptr);
    if (byPath) {
        EXPECT_NE(GetProcAddress(byPath, "cos"), nullptr);
        EXPECT_EQ(GetProcAddress(byPath, "noSuchEntryPoint"), nullptr);
        FreeLibrary(byPath);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

TEST(Libraries, PlatformName) {
#if defined(__linux__)
    EXPECT_EQ(PlatformLibraryName("RCPCV.DLL"), "librcpcv.so");
#endif
}
