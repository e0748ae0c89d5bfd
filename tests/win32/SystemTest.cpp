#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#include "platform/win32/Win32.h"

using namespace win32;

// Two calls give two entries: text is neither joined nor split at line ends. The play command
// depends on this when it prints each entry on a line of its own.
TEST(DebugOutput, CaptureKeepsEachWriteSeparately) {
    DebugOutputCapture capture;
    OutputDebugStringA("label");
    OutputDebugStringA("text\n");
    EXPECT_EQ(capture.writes(), (std::vector<std::string>{"label", "text\n"}));
}

// Captures nest like a stack. While the inner one lives it takes the text and the outer one sees
// none of it; its destructor hands the output back.
TEST(DebugOutput, NestedCaptureRestoresTheOuterOne) {
    DebugOutputCapture outer;
    {
        DebugOutputCapture inner;
        OutputDebugStringA("inner");
        EXPECT_EQ(inner.writes().size(), 1u);
    }
    OutputDebugStringA("outer");
    EXPECT_EQ(outer.writes(), (std::vector<std::string>{"outer"}));
}

TEST(TickCount, AdvancesAcrossSleep) {
    const DWORD start = GetTickCount();
    Sleep(20);
    // Unsigned subtraction stays right when the 32-bit count wraps: from 0xFFFFFFF8 to 12 is still
    // 20. The bound of 15 leaves room for a count that moves in coarse steps.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - start), 15u);
}

// A thread pinned to one processor (as under taskset, or a container's cpuset) may use one, whatever
// the machine has: more worker threads than that would only take turns.
TEST(Processors, CountedFromTheAffinityMaskNotTheMachine) {
#if defined(__linux__)
    // Affinity set with pid 0 belongs to the calling thread, so a thread of its own keeps the
    // pinning away from the other tests.
    std::thread([] {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
        // Processor 0 may itself be outside the allowed set, so the first allowed one is searched
        // for.
        int first = 0;
        while (!CPU_ISSET(first, &all)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        EXPECT_EQ(UsableProcessorCount(), 1u);
        // Widening the mask again shows that the count follows the current mask and is not
        // remembered from the first call.
        ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
        EXPECT_EQ(UsableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&all)));
    }).join();
#else
    GTEST_SKIP() << "the processor count is read from a Linux affinity mask only";
#endif
}

TEST(FileExists, OnlyRegularFilesCount) {
    const auto dir = std::filesystem::temp_directory_path() / "quorvane-fileexists";
    std::filesystem::create_directories(dir);
    const auto file = dir / "a.mid";
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before it is looked for.
    std::ofstream(file) << "x";
    EXPECT_TRUE(FileExists(file.string()));
    // Names are UTF-8.
    const auto japanese = dir / u8"歌.mid";
    std::ofstream(japanese) << "x";
    const std::u8string japaneseName = japanese.u8string();
    EXPECT_TRUE(FileExists(std::string(japaneseName.begin(), japaneseName.end())));
    EXPECT_FALSE(FileExists(dir.string()));
    EXPECT_FALSE(FileExists((dir / "missing.mid").string()));
    EXPECT_FALSE(FileExists(""));
    std::filesystem::remove_all(dir);
}

// The same file is asked for twice. Loading it by its full path succeeds, which shows that the
// bare name failed because of where it was searched for and not because the library was unusable.
TEST(Libraries, BareNameIsNotLoadedFromTheCurrentDirectory) {
    const auto dir = std::filesystem::temp_directory_path() / "quorvane-planted";
    std::filesystem::create_directories(dir);
    // A real library under a planted name in the current directory.
    const std::string name = PlatformLibraryName("PLANTED.DLL");
    std::filesystem::copy_file(std::filesystem::path(QUORVANE_PLANTED_LIBRARY), dir / name,
                               std::filesystem::copy_options::overwrite_existing);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr);
    const std::u8string byPathName = (dir / name).u8string();
    HMODULE byPath = LoadLibraryA(reinterpret_cast<const char*>(byPathName.c_str()));
    EXPECT_NE(byPath, nullptr);
    if (byPath) {
        EXPECT_NE(GetProcAddress(byPath, "PlantedEntry"), nullptr);
        EXPECT_EQ(GetProcAddress(byPath, "noSuchEntryPoint"), nullptr);
        // Windows does not delete a library that is still loaded, so it is freed before the folder
        // is removed.
        FreeLibrary(byPath);
    }
    // The folder must stop being the current directory before it is removed, which Windows would
    // otherwise refuse.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

// A bare name is found in the program's own folders: beside the program and in ../lib.
TEST(Libraries, BareNameIsFoundInTheProgramsFolders) {
    // The directory comes as UTF-8; the char8_t pointer makes path read it so on Windows too.
    const std::filesystem::path program = std::filesystem::path(reinterpret_cast<const char8_t*>(ProgramDirectory().c_str()));
    ASSERT_FALSE(program.empty());
#if defined(_WIN32)
    const long pid = static_cast<long>(::_getpid());
#else
    const long pid = static_cast<long>(::getpid());
#endif
    for (const auto& folder : {program, program / ".." / "lib"}) {
        SCOPED_TRACE(folder.string());
        std::filesystem::create_directories(folder);
        // The process id keeps runs going on at the same time from copying over or deleting each
        // other's library in these shared folders.
        const std::string name = PlatformLibraryName("FOUND" + std::to_string(pid) + ".DLL");
        std::filesystem::copy_file(std::filesystem::path(QUORVANE_PLANTED_LIBRARY), folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
        HMODULE module = LoadLibraryA(name.c_str());
        EXPECT_NE(module, nullptr);
        if (module) {
            EXPECT_NE(GetProcAddress(module, "PlantedEntry"), nullptr);
            FreeLibrary(module);
        }
        std::error_code ec;
        // With an error code a failed removal does not throw, so the second folder is still
        // tested.
        std::filesystem::remove(folder / name, ec);
    }
}

// On Linux the name is put in lower case, with "lib" before it and ".so" for its extension. On
// other systems than these two nothing is checked.
TEST(Libraries, PlatformName) {
#if defined(_WIN32)
    EXPECT_EQ(PlatformLibraryName("RCPCV.DLL"), "RCPCV.DLL");
#elif defined(__linux__)
    EXPECT_EQ(PlatformLibraryName("RCPCV.DLL"), "librcpcv.so");
#endif
}
