#pragma once
// The loader object: builds segments from Standard MIDI File images in memory (DMUS_OBJ_MEMORY).
// It keeps no cache: every GetObject builds a new segment, so SetObject, ReleaseObject and ClearCache
// have nothing to forget.

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

class Loader final : public IDirectMusicLoader, private RefCounted<Loader> {
public:
    [[nodiscard]] static Ref<Loader> create();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    // [main] desc: DMUS_OBJ_CLASS with CLSID_DirectMusicSegment and DMUS_OBJ_MEMORY with the image, which
    // is read during the call only. iid: any interface of the segment.
    HRESULT GetObject(DMUS_OBJECTDESC* desc, REFIID iid, void** object) override;
    HRESULT SetObject(DMUS_OBJECTDESC* desc) override;
    HRESULT ReleaseObject(IDirectMusicObject* object) override;
    HRESULT ClearCache(REFGUID classId) override;

private:
    friend class RefCounted<Loader>;
    Loader() = default;
    ~Loader() = default;
};

}  // namespace dmusic::engine
