#pragma once
// The binding to the RCP converter library ("RCPCV.DLL"; librcpcv.so on Linux, librcpcv.dylib on macOS).
// The library is loaded when first needed and unloaded when its last user is gone; every entry point is
// looked up by name at each call; a missing library, entry point or converter object gives a neutral
// result (0, null or false). The library is looked for only in the program's own library folders and the
// system's, never in the current directory. Main thread only.

#include <cstdint>
#include <string>

#include "platform/win32/Win32.h"

class RCPCV {
public:
    // Converts the file at path; ConverterHandle stays 0 when the library or the conversion fails.
    // The object keeps the library loaded for its lifetime.
    explicit RCPCV(const std::string& path);
    // Converts bytes in memory (the converter's data pointer, length and name-hint values).
    RCPCV(std::intptr_t value1, std::intptr_t value2, std::intptr_t value3);
    // Deletes the converter object and its image, then gives back the object's use of the library.
    virtual ~RCPCV();
    RCPCV(const RCPCV&) = delete;
    RCPCV& operator=(const RCPCV&) = delete;

    [[nodiscard]] std::int32_t SaveSMF(std::intptr_t value);
    // The converted image: valid and unchanged until this object is destroyed; null without one.
    [[nodiscard]] const std::uint8_t* GetSMF();
    [[nodiscard]] std::int32_t GetSMFLength();
    [[nodiscard]] std::int32_t GetOriginalFileType();

    // Loads and unloads the library once when no other use is held.
    [[nodiscard]] static bool IsAvailable();
    [[nodiscard]] static std::int32_t GetVersionMajor();
    [[nodiscard]] static std::int32_t GetVersionMinor();
    // A pointer into the library: valid only while the library stays loaded, that is while an RCPCV
    // object lives.
    [[nodiscard]] static std::intptr_t GetCopyright();
    [[nodiscard]] static std::int32_t ConvertAndSave(const std::string& path, std::intptr_t value);

    // The library's platform file name, for callers that check its presence themselves.
    [[nodiscard]] static std::string LibraryFileName();

    std::intptr_t ConverterHandle = 0;

    // Process-wide library state.
    static win32::HMODULE LibraryHandle;
    static int LibraryUseCount;

private:
    // Whether the constructor's acquisition loaded the library; only then does the destructor release it.
    bool holdsLibraryUse_ = false;
};
