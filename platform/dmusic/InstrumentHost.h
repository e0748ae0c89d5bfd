#pragma once
// What a segment asks of the performance when its instruments are downloaded to, or unloaded from, the
// performance's ports (IDirectMusicSegment::SetParam with GUID_Download / GUID_Unload and the performance).
// The real performance answers QueryInterface(IID_InstrumentHost) with this interface.

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

inline constexpr IID IID_InstrumentHost{0x5a1e7c01, 0x2b3d, 0x4c55, {0x9a, 0x10, 0x51, 0x75, 0x6f, 0x72, 0x76, 0x01}};

class InstrumentHost : public IUnknown {
public:
    virtual HRESULT DownloadInstruments(const SongData& song) = 0;  // [main]
    virtual HRESULT UnloadInstruments(const SongData& song) = 0;    // [main]
protected:
    ~InstrumentHost() = default;
};

}  // namespace dmusic::engine
