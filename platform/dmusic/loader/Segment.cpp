/*
 * Wraps one song's shared data as a COM object that answers for its length, start point, download
 * parameters and descriptor. The song is fixed at construction; the start point and the
 * bank-select option change afterwards, and both are atomics, so they can be read while another
 * thread sets them. Instrument loading is passed on to the performance given to SetParam.
 */
#include "platform/dmusic/loader/Segment.h"

#include <algorithm>

#include "platform/dmusic/InstrumentHost.h"

namespace dmusic::engine {

Ref<Segment> Segment::create(SongDataPtr song) {
    // An empty song replaces null here, so the other methods use song_ without checking it.
    if (!song) song = std::make_shared<const SongData>();
    return Ref<Segment>::adopt(new Segment(std::move(song)));
}

Segment::Segment(SongDataPtr song) : song_(std::move(song)) {
    // Reads song_ because the parameter has already been moved from; blobs of 6, 12 and 9 bytes
    // give 12, none gives 0.
    for (const SysexBlob& blob : song_->sysex) largestSysex_ = std::max(largestSysex_, blob.length);
}

HRESULT Segment::QueryInterface(REFIID iid, void** object) {
    return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicSegment>{IID_IDirectMusicSegment},
                             Answers<IDirectMusicObject>{IID_IDirectMusicObject}, Answers<Segment>{IID_Segment});
}

HRESULT Segment::GetLength(MUSIC_TIME* length) {
    if (length == nullptr) return E_POINTER;
    *length = song_->length;
    return S_OK;
}

// With a length of 768, 767 is accepted and 768 refused; a refused value leaves the earlier start
// point in place.
HRESULT Segment::SetStartPoint(MUSIC_TIME start) {
    // The start must lie inside the song; 0 is always allowed, also for an empty song.
    if (start < 0 || (start != 0 && start >= song_->length)) return E_INVALIDARG;
    startPoint_.store(start);
    return S_OK;
}

HRESULT Segment::GetStartPoint(MUSIC_TIME* start) {
    if (start == nullptr) return E_POINTER;
    *start = startPoint_.load();
    return S_OK;
}

HRESULT Segment::SetParam(REFGUID type, DWORD, DWORD, MUSIC_TIME, void* param) {
    if (type == GUID_StandardMIDIFile) {
        // Set before param is looked at, so null is fine here; nothing in this class clears the
        // flag again.
        bankSelectsCut_.store(true);
        return S_OK;
    }
    if (type != GUID_Download && type != GUID_Unload) return E_NOTIMPL;
    if (param == nullptr) return E_POINTER;
    // The parameter is the performance; its instrument host does the work on its ports. A performance
    // without one (a test double) has nothing to load.
    auto* performance = static_cast<IUnknown*>(param);
    InstrumentHost* host = nullptr;
    if (failed(performance->QueryInterface(IID_InstrumentHost, reinterpret_cast<void**>(&host))) || host == nullptr)
        return S_OK;
    // Takes over the reference QueryInterface returned, so it is released on each way out,
    // exceptions included.
    const Ref<InstrumentHost> held = Ref<InstrumentHost>::adopt(host);
    try {
        return type == GUID_Download ? held->DownloadInstruments(*song_) : held->UnloadInstruments(*song_);
    } catch (...) {
        // Exceptions must not cross a COM method, so they become a result code.
        return E_FAIL;
    }
}

HRESULT Segment::GetDescriptor(DMUS_OBJECTDESC* desc) {
    if (desc == nullptr) return E_POINTER;
    *desc = DMUS_OBJECTDESC{};
    desc->dwSize = sizeof(DMUS_OBJECTDESC);
    desc->dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_LOADED;
    desc->guidClass = CLSID_DirectMusicSegment;
    return S_OK;
}

}  // namespace dmusic::engine
