#pragma once
// MidiTool: the music engine's tool that watches every note, MIDI and tempo message of the playing song at
// its due time and turns what passes into one activity level (0 to 127) per MIDI channel. It never alters
// or holds back the music: every message goes on to the next tool unchanged.
//
// A level follows the notes of its channel: a note sets it to the velocity, it then falls in a straight
// line to 0 over the note's duration, and the channel goes dark when its longest note has run out. The
// fall is worked out only when a MIDI or note message passes; between two of them the levels stand still.
//
// Threads: ProcessPMsg runs on the engine's scheduler thread [engine]; GetChannelLevels and
// SetChannelLevels on the main thread [main]. LevelLock guards Levels alone; the other arrays and
// LastMessageTime are touched only by ProcessPMsg.

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/dmusic/DMusic.h"
#include "platform/win32/Win32.h"

// Music time of the previous MIDI or note message that a MidiTool handled: one value for the whole
// program, not one per tool, 0 at program start. Only ProcessPMsg reads and writes it, on the engine's
// one scheduler thread.
extern dmusic::MUSIC_TIME LastMessageTime;

class MidiTool final : public dmusic::IDirectMusicTool {
public:
    static constexpr int ChannelCount = 16;

    // The count is 1 after construction: the creator's reference.
    MidiTool();

    dmusic::HRESULT QueryInterface(dmusic::REFIID iid, void** object) override;  // [any]
    dmusic::ULONG AddRef() override;                                              // [any]
    dmusic::ULONG Release() override;                                             // [any]

    dmusic::HRESULT Init(dmusic::IDirectMusicGraph* graph) override;
    dmusic::HRESULT GetMsgDeliveryType(dmusic::DWORD* deliveryType) override;
    dmusic::HRESULT GetMediaTypeArraySize(dmusic::DWORD* size) override;
    // mediaTypes points at the caller's array pointer; count must be the array size answered above.
    dmusic::HRESULT GetMediaTypes(dmusic::DWORD** mediaTypes, dmusic::DWORD count) override;
    // [engine] no waits but two short holds of LevelLock, no allocation but the engine's own message pool.
    dmusic::HRESULT ProcessPMsg(dmusic::IDirectMusicPerformance* performance, dmusic::DMUS_PMSG* msg) override;
    dmusic::HRESULT Flush(dmusic::IDirectMusicPerformance* performance, dmusic::DMUS_PMSG* msg,
                          dmusic::REFERENCE_TIME time) override;

    // Copy the first min(count, 16) levels out, or overwrite them.  [main]
    void GetChannelLevels(std::int32_t* values, unsigned count);
    void SetChannelLevels(const std::int32_t* values, unsigned count);

    // The per-channel state behind the levels, for diagnostics and tests. Read it only while no message
    // is being processed.
    struct ChannelState {
        bool noteOn;
        std::int32_t ticksLeft;
        double decayRate;
        double levelValue;
    };
    [[nodiscard]] ChannelState Channel(int channel) const;

private:
    ~MidiTool();

    void Fall(dmusic::MUSIC_TIME now, std::array<std::int32_t, ChannelCount>& levels);
    void ApplyMidi(const dmusic::DMUS_MIDI_PMSG& msg, std::array<std::int32_t, ChannelCount>& levels);
    void ApplyNote(const dmusic::DMUS_NOTE_PMSG& msg, std::array<std::int32_t, ChannelCount>& levels);

    std::atomic<win32::LONG> RefCount{1};
    win32::CRITICAL_SECTION LevelLock;
    std::array<std::uint8_t, ChannelCount> NoteOn{};
    std::array<std::int32_t, ChannelCount> TicksLeft{};
    std::array<std::int32_t, ChannelCount> Levels{};
    std::array<double, ChannelCount> DecayRate{};
    std::array<double, ChannelCount> LevelValue{};
};
