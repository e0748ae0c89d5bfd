/*
 * Keeps one process-wide map from class id to factory and creates objects through it.
 * RegisterComClass changes the map and CoCreateInstance looks a factory up, both under one mutex,
 * but the factory itself runs after the mutex is released. CoInitialize and CoUninitialize only
 * keep a count per thread, which creation does not consult.
 */
#include "platform/dmusic/Com.h"

#include <map>
#include <mutex>
#include <tuple>

namespace dmusic {
namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3) ||
               (std::tie(a.Data1, a.Data2, a.Data3) == std::tie(b.Data1, b.Data2, b.Data3) &&
                std::lexicographical_compare(a.Data4, a.Data4 + 8, b.Data4, b.Data4 + 8));
    }
};

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::map<GUID, ClassFactory, GuidLess>& registry() {
    static std::map<GUID, ClassFactory, GuidLess> classes;
    return classes;
}
thread_local int comStarts = 0;

}  // namespace

HRESULT CoInitialize(void*) {
    return comStarts++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (comStarts > 0) --comStarts;
}

ClassFactory RegisterComClass(REFCLSID clsid, ClassFactory factory) {
    std::lock_guard lock(registryMutex());
    auto& classes = registry();
    // Stays empty when the class was not registered, so handing it back to RegisterComClass later
    // removes the class again; ScopedComClass relies on this.
    ClassFactory previous;
    if (const auto it = classes.find(clsid); it != classes.end()) {
        previous = std::move(it->second);
        classes.erase(it);
    }
    if (factory) classes.emplace(clsid, std::move(factory));
    return previous;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ClassFactory factory;
    {
        std::lock_guard lock(registryMutex());
        const auto it = registry().find(clsid);
        if (it == registry().end()) return REGDB_E_CLASSNOTREG;
        // Copied so that the factory runs without the lock: one that itself creates or registers a
        // class would otherwise lock the same mutex twice.
        factory = it->second;
    }
    try {
        return factory(iid, object);
    } catch (...) {
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
}

}  // namespace dmusic
