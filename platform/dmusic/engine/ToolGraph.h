#pragma once
// The tool graph: an ordered list of tools, each with the message types and PChannels it takes and the
// time it wants them delivered at. StampPMsg moves a message on to the next tool that takes it.
//
// The scheduler stamps messages on its own thread while the program may insert or remove tools on the
// main thread: the list is published as an immutable snapshot, and replaced snapshots are kept until the
// graph goes, so a reader never sees a list being changed or freed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

inline constexpr DWORD kDeliveryMask = DMUS_PMSGF_TOOL_IMMEDIATE | DMUS_PMSGF_TOOL_QUEUE | DMUS_PMSGF_TOOL_ATTIME;

// QueryInterface(IID_ToolGraph) on a graph of ours gives the ToolGraph itself.
inline constexpr IID IID_ToolGraph{0x5a1e7c10, 0x2b3d, 0x4c55, {0x9a, 0x10, 0x51, 0x75, 0x6f, 0x72, 0x76, 0x10}};

class ToolGraph final : public IDirectMusicGraph, private RefCounted<ToolGraph> {
public:
    static HRESULT Create(REFIID iid, void** object);
    ToolGraph() = default;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT StampPMsg(DMUS_PMSG* msg) override;  // [any]
    HRESULT InsertTool(IDirectMusicTool* tool, DWORD* pchannels, DWORD count, LONG index) override;  // [main]
    HRESULT RemoveTool(IDirectMusicTool* tool) override;  // [main]

    // Stamps a message for its first tool, as if it had not met any yet.
    HRESULT StampFromStart(DMUS_PMSG* msg);  // [any]
    [[nodiscard]] bool empty() const;        // [any]
    // True when every tool takes its messages at their due time (none earlier).
    [[nodiscard]] bool allAtTime() const;    // [any]

private:
    friend class RefCounted<ToolGraph>;
    ~ToolGraph();

    struct Entry {
        IDirectMusicTool* tool = nullptr;  // a reference held by the list that first took the tool
        DWORD delivery = DMUS_PMSGF_TOOL_ATTIME;
        bool allTypes = true;
        std::uint64_t typeMask = 0;  // the types below 64, one bit each
        std::vector<DWORD> types;    // and all of them
        bool allChannels = true;
        std::vector<DWORD> channels;
        [[nodiscard]] bool takes(const DMUS_PMSG& msg) const;
    };
    struct List {
        std::vector<Entry> entries;
        bool allAtTime = true;
    };

    HRESULT stampAfter(DMUS_PMSG* msg, const List& list, std::size_t from);
    void publish(std::unique_ptr<List> list);

    std::mutex writeMutex_;                         // serialises InsertTool and RemoveTool
    std::atomic<const List*> current_{nullptr};
    std::vector<std::unique_ptr<List>> lists_;      // every list ever published, the current one last
    std::vector<IDirectMusicTool*> held_;           // one reference per tool ever inserted
};

}  // namespace dmusic::engine
