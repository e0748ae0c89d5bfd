#pragma once
// The segment object the loader builds: the song's immutable data plus its start point and options.

#include <atomic>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

// QueryInterface(IID_Segment) on an IDirectMusicSegment of ours gives the Segment itself (with a reference).
inline constexpr IID IID_Segment{0x5a1e7c02, 0x2b3d, 0x4c55, {0x9a, 0x10, 0x51, 0x75, 0x6f, 0x72, 0x76, 0x02}};

class Segment final : public IDirectMusicSegment, public IDirectMusicObject, private RefCounted<Segment> {
public:
    [[nodiscard]] static Ref<Segment> create(SongDataPtr song);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    // [any] The song's length: the end of its longest track.
    HRESULT GetLength(MUSIC_TIME* length) override;
    // [main] Where the next PlaySegment starts: 0, or a time before the end (else E_INVALIDARG).
    HRESULT SetStartPoint(MUSIC_TIME start) override;
    HRESULT GetStartPoint(MUSIC_TIME* start) override;
    // [main] GUID_Download / GUID_Unload with the performance as param: through its InstrumentHost (null
    // param: E_POINTER; a performance without one has nothing to load: S_OK).
    // GUID_StandardMIDIFile: from then on the song's bank selects (controllers 0 and 32) are not played.
    // Other parameters: E_NOTIMPL.
    HRESULT SetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time, void* param) override;
    HRESULT GetDescriptor(DMUS_OBJECTDESC* desc) override;

    [[nodiscard]] const SongDataPtr& song() const { return song_; }           // [any]
    [[nodiscard]] MUSIC_TIME startPoint() const { return startPoint_.load(); }  // [any]
    [[nodiscard]] bool bankSelectsCut() const { return bankSelectsCut_.load(); }  // [any]
    // The data bytes of the song's longest system-exclusive message (0 without one), so that a player
    // can make room for it before it plays.
    [[nodiscard]] std::uint32_t largestSysex() const { return largestSysex_; }  // [any]

private:
    friend class RefCounted<Segment>;
    explicit Segment(SongDataPtr song);
    ~Segment() = default;

    SongDataPtr song_;
    std::uint32_t largestSysex_ = 0;
    std::atomic<MUSIC_TIME> startPoint_{0};
    std::atomic<bool> bankSelectsCut_{false};
};

}  // namespace dmusic::engine
