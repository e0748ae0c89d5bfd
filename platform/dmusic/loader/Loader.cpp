#include "platform/dmusic/loader/Loader.h"

#include <cstdint>
#include <limits>
#include <new>

#include "platform/dmusic/loader/Segment.h"
#include "platform/dmusic/loader/SmfReader.h"

namespace dmusic::engine {

Ref<Loader> Loader::create() { return Ref<Loader>::adopt(new Loader()); }

HRESULT Loader::QueryInterface(REFIID iid, void** object) {
    return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicLoader>{IID_IDirectMusicLoader});
}

HRESULT Loader::GetObject(DMUS_OBJECTDESC* desc, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (desc == nullptr) return E_POINTER;
    if ((desc->dwValidData & DMUS_OBJ_CLASS) == 0) return DMUS_E_LOADER_NOCLASSID;
    if (desc->guidClass != CLSID_DirectMusicSegment) return REGDB_E_CLASSNOTREG;
    // Only images in memory are read; names and streams are not looked up.
    if ((desc->dwValidData & DMUS_OBJ_MEMORY) == 0) return E_INVALIDARG;
    if (desc->pbMemData == nullptr) return E_POINTER;
    if (desc->llMemLength <= 0 ||
        static_cast<std::uint64_t>(desc->llMemLength) > std::numeric_limits<std::size_t>::max())
        return E_INVALIDARG;
    try {
        SongDataPtr song;
        if (const HRESULT hr = ReadSmf(desc->pbMemData, static_cast<std::size_t>(desc->llMemLength), &song); failed(hr))
            return hr;
        const Ref<Segment> segment = Segment::create(std::move(song));
        return segment->QueryInterface(iid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT Loader::SetObject(DMUS_OBJECTDESC* desc) {
    // Registering a descriptor (also the form that asks to forget a loaded object) changes nothing here.
    return desc == nullptr ? E_POINTER : S_OK;
}

HRESULT Loader::ReleaseObject(IDirectMusicObject* object) {
    if (object == nullptr) return E_POINTER;
    // Our segments are not cached, so there is nothing to drop; an object we did not make is not ours.
    void* segment = nullptr;
    if (failed(object->QueryInterface(IID_Segment, &segment)) || segment == nullptr) return S_FALSE;
    static_cast<Segment*>(segment)->Release();
    return S_OK;
}

HRESULT Loader::ClearCache(REFGUID) { return S_OK; }

HRESULT CreateLoaderObject(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    try {
        const Ref<Loader> loader = Loader::create();
        return loader->QueryInterface(iid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace dmusic::engine
