#pragma once
// DMPlayer: the playback engine object. It owns every music-engine object of the program, the list of
// output ports, the loaded song, the notification event and the program's one MidiTool. It is a window
// without a picture, so the end-of-song watcher thread can send it message 0x2214.
// Every operation runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/PlayerStates.h"
#include "platform/dmusic/DMusic.h"
#include "platform/vcl/Application.h"
#include "platform/win32/Win32.h"

class MidiTool;
class DMThread;
namespace dmusic::engine {
struct SongData;
}

// Asks the player to take one queued engine notification; always answered with SegmentMessageHandled.
inline constexpr vcl::UINT WM_SEGMENT_NOTIFICATION = 0x2214;
inline constexpr vcl::LRESULT SegmentMessageHandled = 128;

class DMPlayer : public vcl::MessageWindow {
public:
    DMPlayer();
    ~DMPlayer() override;

    // ---- Ports.
    void EnumOutputPorts();
    [[nodiscard]] std::string GetPortName(int index) const;  // empty outside 0 .. PortCount - 1
    bool SelectPort(int index);
    void RemovePort();
    // Lists the output ports that exist now; the attached port keeps its place under its new index.
    void RefreshPorts();

    // ---- Loading. path: the system's byte string.
    // Throws vcl::EFOpenError when the file cannot be opened or is not a regular file (the application's
    // error display shows it); every other failure is false.
    bool OpenFile(const std::string& path, bool bankSelectCut);
    bool LoadRcpFile(const std::string& path, bool bankSelectCut);
    dmusic::HRESULT SendGMReset();

    // ---- Volume, in percent (0 to 100): sent to the attached port as the General MIDI master volume
    // message now and each time Play starts the song.
    void SetVolume(int percent);
    [[nodiscard]] int Volume() const { return Volume_; }

    // ---- Transport.
    void Play();
    void Pause();
    void Stop();
    bool GetPlayPosition(dmusic::MUSIC_TIME& musicTime, dmusic::REFERENCE_TIME& refTime);
    void GetChannelLevels(std::int32_t* values, unsigned count);
    void SetChannelLevels(const std::int32_t* values, unsigned count);

    // ---- Seeking, beside the transport (DMPlayerSeek.cpp). Positions are the song's own, from its start.
    // Moves the play position to songTime, clamped to [0, SegmentLength]. Playing, the song goes on from
    // there at once: what sounded is ended, and the programs, controllers, pitch bends, channel pressure,
    // system exclusives and tempo in force there are sent before its first note. Paused, the next Play
    // starts there. False without a song, and when stopped (a stopped song starts at its beginning).
    bool Seek(dmusic::MUSIC_TIME songTime);
    // The song time `seconds` after the song's start, through its tempo map, clamped to the song.
    [[nodiscard]] dmusic::MUSIC_TIME SongTimeAtSeconds(double seconds) const;
    // Where the song is: while playing as GetPlayPosition tells, paused where Play goes on, 0 when
    // stopped. False without a song.
    bool GetSongPosition(dmusic::MUSIC_TIME& musicTime, dmusic::REFERENCE_TIME& refTime);
    // The same reference time in seconds; 0 without a song.
    [[nodiscard]] double PositionSeconds();
    // The loaded song's length in seconds; 0 without a song.
    [[nodiscard]] double SongLengthSeconds() const;

    // ---- End of song (message 0x2214).
    vcl::LRESULT HandleSegmentNotification();

    // ---- Fields read by the other parts of the program.
    bool Initialized = false;
    int PlayerState = PlayerStateNotStarted;
    bool SongLoaded = false;
    int PortCount = 0;
    int SelectedPort = 0;
    std::string Title;
    std::string Copyright;
    dmusic::MUSIC_TIME SegmentLength = 0;

    // Single-song repeat: read and written only inside Lock.
    bool SingleRepeat = false;
    win32::CRITICAL_SECTION Lock;

    // Called on the main thread when a song ends without single repeat; set by the main window.
    std::function<void(DMPlayer* sender)> OnSongEnd;

    // The attached port's output failed (its sound server went away, its device was unplugged): the
    // player stopped as Stop does, and the next Play opens the port again, found by its name.
    bool PortLost = false;
    // Called on the main thread when the attached port's output fails; set by the main window.
    std::function<void(DMPlayer* sender)> OnPortLost;

    // The pause at the end of destruction that lets the engine's ports and threads wind down, in
    // milliseconds. Tests that destroy many players shorten it.
    static inline win32::DWORD ShutdownPauseMs = 500;

protected:
    vcl::LRESULT Dispatch(vcl::UINT message, vcl::WPARAM wParam, vcl::LPARAM lParam) override;

private:
    bool Initialize();
    void CloseEngine();
    void UnloadInstruments();
    bool LoadImage(const std::string& path, bool bankSelectCut, bool rcp);
    [[nodiscard]] bool PortFailed() const;
    void HandlePortLost();
    bool ReconnectPort();
    dmusic::HRESULT SendSysex(const dmusic::BYTE* bytes, dmusic::DWORD length);
    dmusic::HRESULT SendMasterVolume();
    // The loaded song's own data, when the segment is the real engine's.
    [[nodiscard]] const dmusic::engine::SongData* SongOfSegment() const;
    [[nodiscard]] dmusic::REFERENCE_TIME ReferenceAtSongTime(dmusic::MUSIC_TIME songTime) const;

    std::vector<std::unique_ptr<dmusic::DMUS_PORTCAPS>> PortCaps;
    dmusic::DMUS_PORTCAPS* SelectedCaps = nullptr;
    std::string SelectedPortName;  // the attached port's name, to find it again
    std::unique_ptr<dmusic::DMUS_PORTCAPS> DetachedCaps;  // the attached port's, once it is no longer listed
    dmusic::Ref<dmusic::IDirectMusic> DirectMusic;
    dmusic::Ref<dmusic::IDirectMusicPerformance> Performance;
    dmusic::Ref<dmusic::IDirectMusicPort> Port;
    dmusic::Ref<dmusic::IDirectMusicLoader> Loader;
    dmusic::Ref<dmusic::IDirectMusicSegment> Segment;
    dmusic::Ref<dmusic::IDirectMusicSegmentState> SegmentState;
    dmusic::MUSIC_TIME StartMusicTime = 0;
    dmusic::MUSIC_TIME MusicOffset = 0;
    dmusic::REFERENCE_TIME StartRefTime = 0;
    dmusic::REFERENCE_TIME PlayedRefTime = 0;
    bool InstrumentsDownloaded = false;
    int Volume_ = 100;
    bool BankSelectCut = false;
    win32::HANDLE NotifyEvent = nullptr;
    std::int64_t LastMemLength = 0;
    dmusic::Ref<MidiTool> Tool;  // the program's one channel monitor, held while the player lives

    // The watcher thread, once created; it ends and frees itself, so the player holds it only weakly
    // (see DMThread.h). WatcherCreated stays true after it ended: the player never creates a second one.
    std::weak_ptr<DMThread> Watcher;
    bool WatcherCreated = false;
};
