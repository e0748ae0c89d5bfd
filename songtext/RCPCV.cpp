#include "songtext/RCPCV.h"

#include <cstring>

#include "rcpcv/rcpcv.h"

win32::HMODULE RCPCV::LibraryHandle = nullptr;
int RCPCV::LibraryUseCount = 0;

namespace {

// A failed load takes no use, so the next acquisition tries to load the library again.
void AcquireLibrary() {
    if (RCPCV::LibraryUseCount == 0) RCPCV::LibraryHandle = win32::LoadLibraryA(RCPCV::LibraryFileName().c_str());
    if (RCPCV::LibraryHandle != nullptr) ++RCPCV::LibraryUseCount;
}

void ReleaseLibrary() {
    if (RCPCV::LibraryUseCount == 0) return;
    if (--RCPCV::LibraryUseCount == 0 && RCPCV::LibraryHandle != nullptr) {
        win32::FreeLibrary(RCPCV::LibraryHandle);
        RCPCV::LibraryHandle = nullptr;
    }
}

// Entry points are looked up at every call, never cached: the library may have been unloaded and loaded
// again at another address since the last call. Fn is the entry point's own type from rcpcv.h, so
// handles and pointers keep their full width.
template <class Fn>
Fn* entryPoint(const char* name) {
    if (RCPCV::LibraryHandle == nullptr) return nullptr;
    const win32::FARPROC address = win32::GetProcAddress(RCPCV::LibraryHandle, name);
    if (address == nullptr) return nullptr;
    Fn* function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// The pattern of every operation after construction: take a use, call the entry point when the library
// (and, for an instance, its converter object) is there, give the use back. Neutral result otherwise.
template <class Fn, class Result, class... Args>
Result callWithUse(const char* name, bool haveObject, Result neutral, Args... args) {
    AcquireLibrary();
    Result result = neutral;
    if (RCPCV::LibraryHandle != nullptr && haveObject) {
        if (Fn* function = entryPoint<Fn>(name)) result = static_cast<Result>(function(args...));
    }
    ReleaseLibrary();
    return result;
}

}  // namespace

std::string RCPCV::LibraryFileName() { return win32::PlatformLibraryName("RCPCV.DLL"); }

RCPCV::RCPCV(const std::string& path) {
    AcquireLibrary();
    holdsLibraryUse_ = LibraryHandle != nullptr;
    if (auto* convert = entryPoint<decltype(rcpcvConvertFile)>("rcpcvConvertFile")) {
        ConverterHandle = convert(path.c_str(), 0, 0, 0, 0);
    }
}

RCPCV::RCPCV(std::intptr_t value1, std::intptr_t value2, std::intptr_t value3) {
    AcquireLibrary();
    holdsLibraryUse_ = LibraryHandle != nullptr;
    if (auto* convert = entryPoint<decltype(rcpcvConvertFileFromBuffer)>("rcpcvConvertFileFromBuffer")) {
        ConverterHandle = convert(value1, value2, value3, 0, 0, 0, 0);
    }
}

RCPCV::~RCPCV() {
    if (LibraryHandle != nullptr && ConverterHandle != 0) {
        if (auto* remove = entryPoint<decltype(rcpcvDeleteObject)>("rcpcvDeleteObject")) remove(ConverterHandle);
    }
    if (holdsLibraryUse_) ReleaseLibrary();
}

std::int32_t RCPCV::SaveSMF(std::intptr_t value) {
    return callWithUse<decltype(rcpcvSaveSMF)>("rcpcvSaveSMF", ConverterHandle != 0, std::int32_t{0},
                                               ConverterHandle, value);
}

const std::uint8_t* RCPCV::GetSMF() {
    const std::intptr_t image = callWithUse<decltype(rcpcvGetSMF)>("rcpcvGetSMF", ConverterHandle != 0,
                                                                   std::intptr_t{0}, ConverterHandle);
    return reinterpret_cast<const std::uint8_t*>(image);
}

std::int32_t RCPCV::GetSMFLength() {
    return callWithUse<decltype(rcpcvGetSMFLength)>("rcpcvGetSMFLength", ConverterHandle != 0, std::int32_t{0},
                                                    ConverterHandle);
}

std::int32_t RCPCV::GetOriginalFileType() {
    return callWithUse<decltype(rcpcvGetOriginalFileType)>("rcpcvGetOriginalFileType", ConverterHandle != 0,
                                                           std::int32_t{0}, ConverterHandle);
}

bool RCPCV::IsAvailable() {
    AcquireLibrary();
    const bool available = LibraryHandle != nullptr;
    ReleaseLibrary();
    return available;
}

std::int32_t RCPCV::GetVersionMajor() {
    return callWithUse<decltype(rcpcvGetVersionMajor)>("rcpcvGetVersionMajor", true, std::int32_t{0});
}

std::int32_t RCPCV::GetVersionMinor() {
    return callWithUse<decltype(rcpcvGetVersionMinor)>("rcpcvGetVersionMinor", true, std::int32_t{0});
}

std::intptr_t RCPCV::GetCopyright() {
    return callWithUse<decltype(rcpcvGetCopyright)>("rcpcvGetCopyright", true, std::intptr_t{0});
}

std::int32_t RCPCV::ConvertAndSave(const std::string& path, std::intptr_t value) {
    if (!IsAvailable()) return 0;
    RCPCV converter(path);
    if (converter.ConverterHandle == 0) return 0;
    return converter.SaveSMF(value);
}
