#pragma once
// What the stand-in converter library saw: it appends one line per call, load and unload to the file
// named by QUORVANE_RCPCV_STUB_LOG. Also whether a library file is mapped into this process right now.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "songtext/RCPCV.h"

namespace songtexttest {

class StubLog {
public:
    StubLog() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "log";
        for (auto& c : name) {
            if (c == '/') c = '_';
        }
#if defined(_WIN32)
        const long pid = _getpid();
#else
        const long pid = getpid();
#endif
        dir_ = std::filesystem::temp_directory_path() / ("quorvane-rcpcv-" + std::to_string(pid) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ / "calls.log";
        SetLogVariable(path_.string().c_str());
    }
    ~StubLog() {
        SetLogVariable(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    StubLog(const StubLog&) = delete;
    StubLog& operator=(const StubLog&) = delete;

    // Every line so far; clear() starts a new record.
    [[nodiscard]] std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    void clear() const { std::filesystem::remove(path_); }
    // A scratch folder for the test's own files, removed with the log.
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

private:
    // The stub reads the variable through the C runtime, which it shares with this program.
    static void SetLogVariable(const char* value) {
#if defined(_WIN32)
        _putenv_s("QUORVANE_RCPCV_STUB_LOG", value != nullptr ? value : "");
#else
        if (value != nullptr) {
            setenv("QUORVANE_RCPCV_STUB_LOG", value, 1);
        } else {
            unsetenv("QUORVANE_RCPCV_STUB_LOG");
        }
#endif
    }
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

// A handle or pointer as the stub writes it.
inline std::string Hex(std::intptr_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, static_cast<std::uintptr_t>(value));
    return text;
}

// The stub beside this test program, where the binding finds it.
inline std::filesystem::path StubBesideProgram() {
    return std::filesystem::path(win32::ProgramDirectory()) / RCPCV::LibraryFileName();
}

// True while the library file at path is mapped into the process (asked without loading it).
inline bool IsMapped(const std::filesystem::path& path) {
#if defined(_WIN32)
    return ::GetModuleHandleW(path.wstring().c_str()) != nullptr;
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
#endif
}

// A file that the stub converts: it only has to open it.
inline std::filesystem::path SomeSongFile(const StubLog& log) {
    const auto path = log.dir() / "song.rcp";
    std::ofstream(path, std::ios::binary) << "RCM-PC98V2.0(C)COME ON MUSIC";
    return path;
}

}  // namespace songtexttest
