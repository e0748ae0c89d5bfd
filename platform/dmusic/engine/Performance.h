#pragma once
// The performance: the program's side of the engine. It keeps the transport's bookkeeping on the calling
// thread and hands everything that happens in time to the scheduler (Scheduler.h) through its inbox.
//
// Music-time queries (GetTime, MusicToReferenceTime) are answered from a copy of the scheduler's time
// map that this side keeps itself: every epoch it starts it also sends to the scheduler, so both copies
// always agree, and neither thread waits for the other to answer a query.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/InstrumentHost.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/engine/MessagePool.h"
#include "platform/dmusic/engine/Scheduler.h"
#include "platform/dmusic/engine/TimeMap.h"

namespace dmusic::engine {

class Performance final : public IDirectMusicPerformance, public InstrumentHost, private RefCounted<Performance> {
public:
    static HRESULT Create(const EngineConfig& config, REFIID iid, void** object);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    // Transport and ports: [main] (one thread at a time).
    HRESULT Init(IDirectMusic** directMusic, void* directSound, void* window) override;
    HRESULT PlaySegment(IDirectMusicSegment* segment, DWORD flags, std::int64_t startTime,
                        IDirectMusicSegmentState** state) override;
    HRESULT Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state, MUSIC_TIME time, DWORD flags) override;
    HRESULT SetNotificationHandle(HANDLE event, REFERENCE_TIME minimum) override;
    HRESULT AddNotificationType(REFGUID type) override;
    HRESULT RemoveNotificationType(REFGUID type) override;
    HRESULT SetGraph(IDirectMusicGraph* graph) override;
    HRESULT GetGraph(IDirectMusicGraph** graph) override;
    HRESULT AddPort(IDirectMusicPort* port) override;
    HRESULT RemovePort(IDirectMusicPort* port) override;
    HRESULT AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) override;
    HRESULT SetMasterVolume(int level) override;
    HRESULT CloseDown() override;

    // Time and messages: [any] (tools call them on the scheduler thread).
    HRESULT GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) override;
    HRESULT MusicToReferenceTime(MUSIC_TIME time, REFERENCE_TIME* ref) override;
    HRESULT ReferenceToMusicTime(REFERENCE_TIME ref, MUSIC_TIME* time) override;
    HRESULT AllocPMsg(ULONG size, DMUS_PMSG** msg) override;
    HRESULT FreePMsg(DMUS_PMSG* msg) override;
    HRESULT SendPMsg(DMUS_PMSG* msg) override;
    HRESULT GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** notification) override;

    // Downloads: the synthesizer holds the whole General MIDI set, so a download is bookkeeping.
    HRESULT DownloadInstruments(const SongData& song) override;  // [main]
    HRESULT UnloadInstruments(const SongData& song) override;    // [main]

private:
    friend class RefCounted<Performance>;
    explicit Performance(const EngineConfig& config);
    ~Performance();

    [[nodiscard]] Command* takeCommand();
    std::uint64_t submit(Command* c);
    void waitProcessed(std::uint64_t seq);
    void pushEpoch(const Epoch& e, std::uint64_t seq);  // mirrorMutex_ held
    void retire(IUnknown* object, std::uint64_t seq);    // takes over one reference
    void collectRetired();
    [[nodiscard]] std::size_t findPort(IDirectMusicPort* port) const;  // ports_.size() when absent
    void stopNow();

    EngineConfig config_;
    std::shared_ptr<Clock> clock_;
    MessagePool pool_;
    std::unique_ptr<Scheduler> scheduler_;

    std::recursive_mutex apiMutex_;
    std::atomic<bool> initialized_{false};
    bool closed_ = false;

    mutable std::mutex mirrorMutex_;
    TimeMap mirror_;
    std::vector<std::shared_ptr<const SongTiming>> mirrorTimings_;

    struct Retired {
        IUnknown* object = nullptr;
        std::shared_ptr<const SongTiming> timing;
        std::uint64_t seq = 0;
    };
    std::vector<Retired> retired_;
    std::array<Command, 32> commands_;
    std::uint64_t nextSeq_ = 1;

    Ref<IDirectMusic> directMusic_;
    Ref<IDirectMusicGraph> graph_;
    IDirectMusicSegmentState* active_ = nullptr;  // one reference while it is the playing state
    struct PortEntry {
        IDirectMusicPort* port = nullptr;  // one reference
        PortSink* sink = nullptr;          // one reference
        std::size_t slot = 0;
    };
    std::vector<PortEntry> ports_;
    std::map<const SongData*, int> downloads_;
};

}  // namespace dmusic::engine
