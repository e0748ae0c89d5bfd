// The library's C entry points. Nothing thrown inside the converter crosses them: every entry point
// answers 0 (or null) when anything fails, an allocation included.

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>

#include "rcpcv/RcpConverter.h"
#include "rcpcv/rcpcv.h"

namespace {

constexpr std::int32_t kVersionMajor = 1;
constexpr std::int32_t kVersionMinor = 0;
constexpr char kCopyright[] = "Quorvane RCP converter";

// What a handle points to. It owns the finished image, so everything handed out from that image
// lasts only as long as the object does.
struct ConverterObject {
    rcpcv::FileType type = rcpcv::FileType::None;
    std::vector<std::uint8_t> image;
};

// The live converter objects. A handle that is not one of them (never made, or already deleted) is
// answered like 0 instead of being followed.
std::mutex& LiveLock() {
    // A function-local static is built on first use, and C++ makes that construction thread-safe,
    // so an early call into the library needs no set-up order.
    static std::mutex lock;
    return lock;
}
std::unordered_set<const ConverterObject*>& Live() {
    static std::unordered_set<const ConverterObject*> live;
    return live;
}

// Turns a successful conversion into a live handle, and a failed one into 0. The object is
// registered before its handle is returned, since Find and rcpcvDeleteObject accept only
// registered addresses.
rcpcv_handle Adopt(rcpcv::Converted&& converted) {
    if (!converted.ok) return 0;
    auto* object = new (std::nothrow) ConverterObject;
    if (object == nullptr) return 0;
    object->type = converted.type;
    object->image = std::move(converted.image);
    try {
        const std::lock_guard guard(LiveLock());
        Live().insert(object);
    } catch (...) {
        // The insert can throw when memory runs out. The object is still a bare pointer here and
        // no caller has seen it, so it must be freed on this path.
        delete object;
        return 0;
    }
    return reinterpret_cast<rcpcv_handle>(object);
}

// The object behind a live handle, or null. Callers use it on one thread at a time per handle.
const ConverterObject* Find(rcpcv_handle handle) {
    if (handle == 0) return nullptr;
    // The cast only yields an address to look up. Nothing is read through it until the set has
    // confirmed it.
    const auto* object = reinterpret_cast<const ConverterObject*>(handle);
    const std::lock_guard guard(LiveLock());
    return Live().count(object) != 0 ? object : nullptr;
}

}  // namespace

extern "C" {

RCPCV_EXPORT rcpcv_handle RCPCV_CALL rcpcvConvertFile(const char* path, int32_t, int32_t, int32_t, int32_t) {
    try {
        return Adopt(rcpcv::ConvertPath(path));
    } catch (...) {
        return 0;
    }
}

RCPCV_EXPORT rcpcv_handle RCPCV_CALL rcpcvConvertFileFromBuffer(intptr_t data, intptr_t length, intptr_t, int32_t,
                                                                int32_t, int32_t, int32_t) {
    // The length is signed, so it is checked before the cast to size_t, where -1 would become an
    // enormous size.
    if (data == 0 || length <= 0) return 0;
    try {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length));
        return Adopt(rcpcv::ConvertBytes(bytes));
    } catch (...) {
        return 0;
    }
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvDeleteObject(rcpcv_handle converter) {
    if (converter == 0) return 0;
    try {
        auto* object = reinterpret_cast<ConverterObject*>(converter);
        {
            const std::lock_guard guard(LiveLock());
            // Erasing is both the check and the claim: under the lock only one of two deletes of
            // the same handle gets a count of 1, and the other returns 0 without touching the
            // object.
            if (Live().erase(object) == 0) return 0;
        }
        delete object;
        return 1;
    } catch (...) {
        return 0;
    }
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvSaveSMF(rcpcv_handle converter, intptr_t outputPath) {
    try {
        const ConverterObject* object = Find(converter);
        if (object == nullptr || outputPath == 0) return 0;
        return rcpcv::SaveImage(object->image, reinterpret_cast<const char*>(outputPath)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

RCPCV_EXPORT intptr_t RCPCV_CALL rcpcvGetSMF(rcpcv_handle converter) {
    try {
        const ConverterObject* object = Find(converter);
        if (object == nullptr || object->image.empty()) return 0;
        // The address points into the object's own vector, not a copy, so it is valid until
        // rcpcvDeleteObject is called on the handle.
        return reinterpret_cast<intptr_t>(object->image.data());
    } catch (...) {
        return 0;
    }
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetSMFLength(rcpcv_handle converter) {
    try {
        const ConverterObject* object = Find(converter);
        return object == nullptr ? 0 : static_cast<int32_t>(object->image.size());
    } catch (...) {
        return 0;
    }
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetOriginalFileType(rcpcv_handle converter) {
    try {
        const ConverterObject* object = Find(converter);
        // The enum's numeric value crosses the interface as it is, so renumbering FileType would
        // change what callers receive.
        return object == nullptr ? RCPCV_TYPE_NONE : static_cast<int32_t>(object->type);
    } catch (...) {
        return 0;
    }
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetVersionMajor(void) { return kVersionMajor; }

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetVersionMinor(void) { return kVersionMinor; }

// The text is a static array: callers may keep the address while the library is loaded and must
// not free it.
RCPCV_EXPORT intptr_t RCPCV_CALL rcpcvGetCopyright(void) { return reinterpret_cast<intptr_t>(kCopyright); }

}  // extern "C"
