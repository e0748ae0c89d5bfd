/*
 * Keeps the facts of one play request together, and nothing but the reference count changes after
 * construction. The interface's getters copy the times out or hand over a counted reference to the
 * segment. The engine's accessors return plain references instead, which last only as long as this
 * object is held.
 */
#pragma once
// One playing of a segment: which segment, from which point, at which performance music time.

#include <memory>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/TimeMap.h"
#include "platform/dmusic/loader/Segment.h"

namespace dmusic::engine {

class SegmentState final : public IDirectMusicSegmentState, private RefCounted<SegmentState> {
public:
    // The segment must not be null, because its song is read from it here. The read goes through
    // segment_, as the parameter has already been moved from.
    SegmentState(Ref<Segment> segment, std::shared_ptr<const SongTiming> timing, MUSIC_TIME startTime,
                 MUSIC_TIME startPoint, std::vector<SongEvent> chase = {})
        : segment_(std::move(segment)), song_(segment_->song()), timing_(std::move(timing)),
          startTime_(startTime), startPoint_(startPoint), chase_(std::move(chase)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicSegmentState>{IID_IDirectMusicSegmentState});
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT GetStartTime(MUSIC_TIME* start) override {
        if (start == nullptr) return E_POINTER;
        *start = startTime_;
        return S_OK;
    }
    HRESULT GetStartPoint(MUSIC_TIME* start) override {
        if (start == nullptr) return E_POINTER;
        *start = startPoint_;
        return S_OK;
    }
    HRESULT GetSegment(IDirectMusicSegment** segment) override {
        if (segment == nullptr) return E_POINTER;
        *segment = segment_.get();
        // The caller gets a reference of its own and has to release it.
        segment_->AddRef();
        return S_OK;
    }

    [[nodiscard]] Segment& segment() const { return *segment_.get(); }         // [any]
    [[nodiscard]] const SongData& song() const { return *song_; }        // [any]
    [[nodiscard]] const SongTiming& timing() const { return *timing_; }  // [any]
    [[nodiscard]] MUSIC_TIME startTime() const { return startTime_; }    // [any]
    [[nodiscard]] MUSIC_TIME startPoint() const { return startPoint_; }  // [any]
    // The channels' state at the start point, sent before the first event (Chase.h).
    [[nodiscard]] const std::vector<SongEvent>& chase() const { return chase_; }  // [any]

private:
    // With a private destructor, the object ends through RefCounted when its last reference is
    // released, so it cannot live on the stack.
    friend class RefCounted<SegmentState>;
    ~SegmentState() = default;

    // Must stay declared before song_: members are initialized in declaration order, and song_ is
    // read through this one.
    Ref<Segment> segment_;
    SongDataPtr song_;
    std::shared_ptr<const SongTiming> timing_;
    MUSIC_TIME startTime_;
    MUSIC_TIME startPoint_;
    std::vector<SongEvent> chase_;
};

}  // namespace dmusic::engine
