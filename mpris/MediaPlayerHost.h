#pragma once
// What the player offers the desktop's media control: its state, the current song, the transport and
// the volume. The main window implements it; the bus side knows nothing else of the program.
// Every operation runs on the main thread.

#include <cstdint>
#include <string>

class MediaPlayerHost {
public:
    enum class Playback { Stopped, Playing, Paused };

    virtual ~MediaPlayerHost() = default;

    [[nodiscard]] virtual Playback PlaybackState() const = 0;
    [[nodiscard]] virtual bool SongLoaded() const = 0;
    // The current song: a number that changes with each song opened, its path (the system's bytes) and
    // its title (the file's raw bytes).
    [[nodiscard]] virtual std::uint64_t SongNumber() const = 0;
    [[nodiscard]] virtual std::string SongPath() const = 0;
    [[nodiscard]] virtual std::string SongTitle() const = 0;
    [[nodiscard]] virtual std::int64_t PositionMicroseconds() const = 0;
    // 0 while the length is not known.
    [[nodiscard]] virtual std::int64_t LengthMicroseconds() const = 0;
    [[nodiscard]] virtual bool CanSeek() const = 0;
    [[nodiscard]] virtual bool HasEntries() const = 0;  // Next and Previous have somewhere to go
    [[nodiscard]] virtual int VolumePercent() const = 0;

    virtual void SetVolumePercent(int percent) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    // True when the position moved (a stopped song has none to move).
    virtual bool SeekTo(std::int64_t microseconds) = 0;
    // A song file joins the playlist and plays.
    virtual void OpenSong(const std::string& path) = 0;
    virtual void Raise() = 0;
    virtual void Quit() = 0;
};
