#pragma once
// The binding to the RCP converter library ("RCPCV.DLL"; librcpcv.so on Linux, librcpcv.dylib on macOS).
// The library is loaded when first needed and unloaded when its last user is gone; every entry point is
// looked up by name at each call; a missing library, entry point or converter object gives a neutral
// result (0, null or false). Main thread only.

#include <cstdint>
#include <string>

#include "platform/win32/Win32.h"

class RCPCV {
public:
    explicit RCPCV(const std::string& path);
    RCPCV(std::intptr_t value1, std::intptr_t value2, std::intptr_t value3);
    virtual ~RCPCV();
    RCPCV(const RCPCV&) = delete;
    RCPCV& operator=(const RCPCV&) = delete;

    [[nodiscard]] std::int32_t SaveSMF(std::intptr_t value);
    [[nodiscard]] const std::uint8_t* GetSMF();
    [[nodiscard]] std::int32_t GetSMFLength();
    [[nodiscard]] std::int32_t GetOriginalFileType();

    [[nodiscard]] static bool IsAvailable();
    [[nodiscard]] static std::int32_t GetVersionMajor();
    [[nodiscard]] static std::int32_t GetVersionMinor();
    [[nodiscard]] static std::intptr_t GetCopyright();
    [[nodiscard]] static std::int32_t ConvertAndSave(const std::string& path, std::intptr_t value);

    // The library's platform file name, for callers that check its presence themselves.
    [[nodiscard]] static std::string LibraryFileName();

    std::intptr_t ConverterHandle = 0;

    // Process-wide library state.
    static win32::HMODULE LibraryHandle;
    static int LibraryUseCount;
};
