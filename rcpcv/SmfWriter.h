#pragma once
// Builds a Standard MIDI File image (format 1) from tracks of timed events.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rcpcv {

// One event of a track. Channel messages keep their bytes inline; meta and exclusive events keep their
// data in the track's pool.
struct SmfEvent {
    enum class Kind : std::uint8_t { Channel, Meta, Exclusive };
    std::uint32_t tick = 0;
    std::uint32_t poolOffset = 0;  // meta and exclusive: where the data starts in the pool
    std::uint32_t poolLength = 0;
    Kind kind = Kind::Channel;
    std::uint8_t status = 0;       // channel: the status byte; meta: the meta type
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

class SmfTrack {
public:
    void channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0);
    void meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data);
    // The exclusive's bytes after its leading 0xF0, including the closing 0xF7.
    void exclusive(std::uint32_t tick, std::span<const std::uint8_t> data);

    [[nodiscard]] std::vector<SmfEvent>& events() noexcept { return events_; }
    [[nodiscard]] const std::vector<SmfEvent>& events() const noexcept { return events_; }
    [[nodiscard]] const std::vector<std::uint8_t>& pool() const noexcept { return pool_; }
    [[nodiscard]] bool sounds() const noexcept { return sounds_; }

    // End of Track is written at this tick, or after the last event when that is later.
    std::uint32_t endTick = 0;

private:
    void addData(SmfEvent& e, std::span<const std::uint8_t> data);
    std::vector<SmfEvent> events_;
    std::vector<std::uint8_t> pool_;
    bool sounds_ = false;
};

// The image: format 1, the given division, the tracks in order. Each track's events are put in time order;
// at one tick a note-off goes before everything else, so that a note struck again at the tick its
// predecessor ends is not cut off, and other events keep the order they were added in.
[[nodiscard]] std::vector<std::uint8_t> WriteSmf(std::uint16_t division, std::vector<SmfTrack>& tracks);

}  // namespace rcpcv
