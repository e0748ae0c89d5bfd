#pragma once
// The small COM core the program's music code is written against: GUIDs, IUnknown, result codes,
// CoInitialize/CoUninitialize and CoCreateInstance over a class registry that tests can fill with fakes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>

#include "platform/win32/Win32.h"

namespace dmusic {

using win32::BOOL;
using win32::BYTE;
using win32::DWORD;
using win32::HANDLE;
using win32::HRESULT;
using win32::LONG;
using win32::ULONG;
using win32::WORD;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Result codes.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

[[nodiscard]] constexpr bool succeeded(HRESULT hr) noexcept { return hr >= 0; }
[[nodiscard]] constexpr bool failed(HRESULT hr) noexcept { return hr < 0; }

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
protected:
    ~IUnknown() = default;  // objects are destroyed by Release
};

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Starts COM for the calling thread: S_OK the first time, S_FALSE when it was already started.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Creates an object of a registered class. Aggregation (a non-null outer) is refused.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// A class factory: creates one object and answers its interface iid into object.
using ClassFactory = std::function<HRESULT(REFIID iid, void** object)>;

// Registers (or with an empty factory, unregisters) a class. Returns the factory it replaced.
ClassFactory RegisterComClass(REFCLSID clsid, ClassFactory factory);

// Puts a factory in place of a class for a scope, then restores the one before (for tests).
class ScopedComClass {
public:
    ScopedComClass(REFCLSID clsid, ClassFactory factory)
        : clsid_(clsid), previous_(RegisterComClass(clsid, std::move(factory))) {}
    ~ScopedComClass() { RegisterComClass(clsid_, std::move(previous_)); }
    ScopedComClass(const ScopedComClass&) = delete;
    ScopedComClass& operator=(const ScopedComClass&) = delete;
private:
    CLSID clsid_;
    ClassFactory previous_;
};

// Holds exactly one reference.
template <class T>
class Ref {
public:
    Ref() = default;
    static Ref adopt(T* p) { Ref r; r.p_ = p; return r; }  // takes over a reference, no AddRef
    static Ref share(T* p) { if (p) p->AddRef(); return adopt(p); }
    Ref(const Ref& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }
    ~Ref() { reset(); }
    void reset() { if (T* p = std::exchange(p_, nullptr)) p->Release(); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** put() { reset(); return &p_; }          // for out-parameters
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(p_, nullptr); }
private:
    T* p_ = nullptr;
};

// Runs a COM method's body so that no exception leaves it: an allocation that fails answers
// E_OUTOFMEMORY, anything else thrown E_FAIL.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// One interface an object answers QueryInterface with: the IID and, through the type, the cast.
template <class Interface>
struct Answers {
    IID iid;
};

// QueryInterface for self, an object of Class: IUnknown and the first interface's IID give the first
// interface, each other IID its own interface; the answer carries a reference. Anything else is
// E_NOINTERFACE with *object null, and a null object E_POINTER.
template <class Class, class First, class... Rest>
HRESULT QueryInterfaceFor(Class* self, REFIID iid, void** object, Answers<First> first, Answers<Rest>... rest) {
    if (object == nullptr) return E_POINTER;
    void* found = nullptr;
    if (iid == IID_IUnknown || iid == first.iid) {
        found = static_cast<First*>(self);
    } else {
        (void)((iid == rest.iid && (found = static_cast<Rest*>(self), true)) || ...);
    }
    *object = found;
    if (found == nullptr) return E_NOINTERFACE;
    self->AddRef();
    return S_OK;
}

// Reference counting for a COM object: the count starts at 1; Release at 0 deletes the object.
template <class Derived>
class RefCounted {
public:
    ULONG addRefImpl() { return refs_.fetch_add(1) + 1; }
    ULONG releaseImpl() {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }
private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace dmusic
