#include "rcpcv/RcpToSmf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <utility>

#include "rcpcv/SmfWriter.h"

namespace rcpcv {
namespace {

// Nested loops deeper than this are played as if their loop commands were not there.
constexpr std::size_t kMaxLoopDepth = 16;
// A same-measure reference may lead to another one; a chain longer than this (a cycle, in practice)
// plays as an empty measure.
constexpr int kMaxSameMeasureHops = 16;
constexpr std::size_t kNoNote = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t kMaxTempo = 0xFFFFFF;  // the largest microseconds per quarter note a tempo event holds

// Roland and Yamaha exclusives built by the device commands start from these until the song sets others:
// the Roland device 0x10 with model 0x16 (the MT-32 family), the Yamaha device 0x10 with model 0x4C (XG).
constexpr std::uint8_t kRolandDevice = 0x10, kRolandModel = 0x16;
constexpr std::uint8_t kYamahaDevice = 0x10, kYamahaModel = 0x4C;

struct Budget {
    std::uint64_t eventsLeft;
    std::uint64_t stepsLeft;
    [[nodiscard]] bool exhausted() const noexcept { return eventsLeft == 0 || stepsLeft == 0; }
};

// The Roland checksum: the value that makes the 7-bit sum of the summed bytes and itself 0.
std::uint8_t RolandChecksum(std::uint32_t sum) { return static_cast<std::uint8_t>((0x80 - (sum & 0x7F)) & 0x7F); }

// Tempo and key changes go to the conductor track; the tempo map they make tells the song's running time.
class Conductor {
public:
    Conductor(SmfTrack& track, const RcpSong& song, Budget& budget)
        : track_(track), budget_(budget), timebase_(song.timebase), headerTempo_(song.tempo) {}

    // The header's tempo, at the start.
    void start(std::uint32_t usPerQuarter) {
        emitTempo(0, usPerQuarter);
        usPerQuarter_ = usPerQuarter;
    }

    // A tempo change: the header tempo times rate over 64. A gradual change (the command's second value)
    // is taken at once, at its target.
    void tempoChange(std::uint32_t tick, std::uint32_t rate) {
        if (rate == 0 || budget_.eventsLeft == 0) return;
        const double us = std::round(60'000'000.0 * 64.0 / (static_cast<double>(headerTempo_) * rate));
        const auto value = static_cast<std::uint32_t>(std::clamp(us, 1.0, static_cast<double>(kMaxTempo)));
        advanceTo(tick);
        usPerQuarter_ = value;
        emitTempo(tick, value);
        --budget_.eventsLeft;
    }

    void keyChange(std::uint32_t tick, std::uint8_t rcpKey) {
        if (budget_.eventsLeft == 0) return;
        emitKey(tick, rcpKey);
        --budget_.eventsLeft;
    }

    // Seconds from the song's start to tick; ticks are asked in song order.
    [[nodiscard]] double secondsAt(std::uint64_t tick) const {
        if (tick <= lastTick_) return lastSeconds_;
        return lastSeconds_ + static_cast<double>(tick - lastTick_) * usPerQuarter_ / 1e6 / timebase_;
    }

    void emitKey(std::uint32_t tick, std::uint8_t rcpKey) {
        // Bits 0-2 count the accidentals, bit 3 makes them flats, bit 4 makes the key minor.
        const int count = rcpKey & 0x07;
        const int sharpsOrFlats = (rcpKey & 0x08) != 0 ? -count : count;
        const std::array<std::uint8_t, 2> data{static_cast<std::uint8_t>(sharpsOrFlats),
                                               static_cast<std::uint8_t>((rcpKey & 0x10) != 0 ? 1 : 0)};
        track_.meta(tick, 0x59, data);
    }

private:
    void advanceTo(std::uint64_t tick) {
        if (tick <= lastTick_) return;
        lastSeconds_ = secondsAt(tick);
        lastTick_ = tick;
    }
    void emitTempo(std::uint32_t tick, std::uint32_t us) {
        const std::array<std::uint8_t, 3> data{static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                                               static_cast<std::uint8_t>(us)};
        track_.meta(tick, 0x51, data);
    }

    SmfTrack& track_;
    Budget& budget_;
    double timebase_;
    std::uint32_t headerTempo_;
    std::uint32_t usPerQuarter_ = 500'000;
    std::uint64_t lastTick_ = 0;
    double lastSeconds_ = 0;
};

// Plays one RCP track.
class TrackPlayer {
public:
    TrackPlayer(const RcpSong& song, const RcpTrack& track, SmfTrack& out, Conductor& conductor, Budget& budget,
                const Limits& limits)
        : song_(song), track_(track), out_(out), conductor_(conductor), budget_(budget), limits_(limits),
          active_(16 * 128, kNoNote) {
        // Port B channels (16-31) fold onto port A's sixteen: the image has one port.
        channel_ = track.channel & 0x0F;
        const int bias = track.keyBias & 0x7F;
        keyBias_ = bias >= 0x40 ? bias - 0x80 : bias;
        // The song's play bias leaves rhythm tracks alone, and tracks whose key bias has bit 7 set (as the
        // editor marks drum parts): moving a drum note changes the instrument.
        playBias_ = ((track.keyBias & 0x80) != 0 || (track.rhythm & 0x80) != 0) ? 0 : song.playBias;
        stepBias_ = static_cast<std::int8_t>(track.stepBias);
    }

    [[nodiscard]] bool done() const noexcept { return done_; }
    [[nodiscard]] std::uint32_t time() const noexcept { return clampTime(static_cast<std::int64_t>(tick_) + stepBias_); }

    // Plays records until the track's time moves on or the track ends.
    void run() {
        const std::uint64_t startTick = tick_;
        while (!done_ && tick_ == startTick) {
            if (budget_.exhausted() || time() >= limits_.maxTick) {
                done_ = true;
                break;
            }
            if (index_ >= track_.recordCount()) {
                // A track without a track end ends with its data; a replayed measure without a measure end
                // ends there too.
                if (replaying_) {
                    endReplay();
                } else {
                    done_ = true;
                }
                continue;
            }
            step();
        }
        out_.endTick = std::max(out_.endTick, time());
    }

private:
    [[nodiscard]] std::uint32_t clampTime(std::int64_t t) const noexcept {
        if (t < 0) return 0;
        if (t > static_cast<std::int64_t>(limits_.maxTick)) return limits_.maxTick;
        return static_cast<std::uint32_t>(t);
    }

    void step() {
        --budget_.stepsLeft;
        const std::size_t here = index_++;
        const Record r = track_.record(here);
        const std::uint8_t p1 = static_cast<std::uint8_t>(r.p1 & 0xFF);
        const std::uint8_t p2 = static_cast<std::uint8_t>(r.p2 & 0xFF);
        if (r.command < 0x80) {
            note(r);
            tick_ += r.step;
            return;
        }
        switch (r.command) {
        case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
            // User exclusive 1-8: the header's template, with the command's two values filled in.
            exclusiveFromTemplate(song_.userExclusive[r.command - 0x90], p1, p2);
            break;
        case 0x98:
            // Track exclusive: the template follows in continuation records.
            scratch_.clear();
            takeContinuation(scratch_);
            exclusiveFromTemplate(scratch_, p1, p2);
            break;
        case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC4: case 0xC5: case 0xC6: case 0xC7:
        case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF:
            yamahaFmParameter(r.command, p1, p2);
            break;
        case 0xD0:
            yamahaBase_ = {p1, p2};
            break;
        case 0xD1:
            yamahaDevice_ = p1;
            yamahaModel_ = p2;
            break;
        case 0xD2:
            exclusive({0x43, yamahaDevice_, yamahaModel_, yamahaBase_[0], yamahaBase_[1], p1, p2, 0xF7});
            break;
        case 0xD3:
            // XG parameter change: always the XG model at device 0x10.
            exclusive({0x43, 0x10, 0x4C, yamahaBase_[0], yamahaBase_[1], p1, p2, 0xF7});
            break;
        case 0xDC:
            // MKS-7 parameter: Roland's one-parameter message on the track's channel.
            exclusive({0x41, 0x32, static_cast<std::uint8_t>(sysexChannel()), p1, p2, 0xF7});
            break;
        case 0xDD:
            rolandBase_ = {p1, p2};
            break;
        case 0xDE: {
            // Roland parameter: a data set (DT1) to the base address with the low address byte, checksummed.
            const std::uint32_t sum = rolandBase_[0] + rolandBase_[1] + (p1 & 0x7F) + (p2 & 0x7F);
            exclusive({0x41, rolandDevice_, rolandModel_, 0x12, rolandBase_[0], rolandBase_[1], p1, p2,
                       RolandChecksum(sum), 0xF7});
            break;
        }
        case 0xDF:
            rolandDevice_ = p1;
            rolandModel_ = p2;
            break;
        case 0xE1:
            // Bank (LSB) and program.
            channelMessage(0xB0, 0x20, p2);
            channelMessage(0xC0, p1);
            break;
        case 0xE2:
            // Bank (MSB) and program.
            channelMessage(0xB0, 0x00, p2);
            channelMessage(0xC0, p1);
            break;
        case 0xE6:
            // Channel change: 1-32 (17-32 are port B and fold onto 1-16); any other value turns the
            // track's channel messages off until the next change.
            channel_ = (r.p1 >= 1 && r.p1 <= 32) ? static_cast<int>((r.p1 - 1) & 0x0F) : -1;
            break;
        case 0xE7:
            conductor_.tempoChange(time(), r.p1);
            break;
        case 0xEA:
            channelMessage(0xD0, p1);
            break;
        case 0xEB:
            channelMessage(0xB0, p1, p2);
            break;
        case 0xEC:
            channelMessage(0xC0, p1);
            break;
        case 0xED:
            // Polyphonic pressure follows the notes it presses: transposed as they are.
            if (const auto key = transposed(p1)) channelMessage(0xA0, static_cast<std::uint8_t>(*key), p2);
            break;
        case 0xEE:
            channelMessage(0xE0, p1, p2);
            break;
        // From 0xF0 on, commands take no time: their step byte holds a value.
        case 0xF5:
            conductor_.keyChange(time(), static_cast<std::uint8_t>(r.step & 0xFF));
            return;
        case 0xF6: {
            // A comment: text in this record and its continuation records, kept as a text event.
            scratch_.clear();
            appendContinuationBytes(r, scratch_);
            takeContinuation(scratch_);
            const std::size_t length = TrimmedLength(scratch_, scratch_.size());
            if (length > 0 && budget_.eventsLeft > 0) {
                out_.meta(time(), 0x01, std::span(scratch_).first(length));
                --budget_.eventsLeft;
            }
            return;
        }
        case 0xF8:
            loopEnd(r.step);
            return;
        case 0xF9:
            if (loops_.size() < kMaxLoopDepth) {
                loops_.push_back({index_, 0});
            } else {
                ++ignoredLoopStarts_;
            }
            return;
        case 0xFC:
            sameMeasure(r, here);
            return;
        case 0xFD:
            if (replaying_) endReplay();
            return;
        case 0xFE:
            // A track end inside a replayed measure ends the measure; elsewhere it ends the track.
            if (replaying_) {
                endReplay();
            } else {
                done_ = true;
            }
            return;
        default:
            // 0xE5 (key scan), continuation records standing alone and commands this format never
            // defined play nothing; below 0xF0 they still take their step.
            if (r.command >= 0xF0) return;
            break;
        }
        tick_ += r.step;
    }

    // A key moved by the track's key bias and the song's play bias, or nothing when it leaves 0-127.
    [[nodiscard]] std::optional<int> transposed(int key) const {
        const int moved = key + keyBias_ + playBias_;
        if (moved < 0 || moved > 127) return std::nullopt;
        return moved;
    }

    void note(const Record& r) {
        // A gate or a velocity of 0 makes the record a rest.
        if (r.p1 == 0 || r.p2 == 0 || channel_ < 0) return;
        const auto key = transposed(r.command);
        if (!key) return;
        const std::int64_t start = static_cast<std::int64_t>(tick_) + stepBias_;
        const std::int64_t end = start + r.p1;
        // A negative step bias can move a note before the song's start: what is left of it from 0 on plays.
        if (end <= 0) return;
        const std::uint32_t on = clampTime(start);
        const std::uint32_t off = clampTime(end);
        if (off <= on) return;
        std::size_t& sounding = active_[static_cast<std::size_t>(channel_) * 128 + static_cast<std::size_t>(*key)];
        auto& events = out_.events();
        if (sounding != kNoNote && events[sounding].tick > on) {
            // A tie: the same key struck while its previous note still sounds lengthens that note instead
            // of striking it again.
            events[sounding].tick = std::max(events[sounding].tick, off);
            return;
        }
        if (budget_.eventsLeft < 2) {
            budget_.eventsLeft = 0;
            return;
        }
        const auto status = static_cast<std::uint8_t>(channel_);
        out_.channel(on, 0x90 | status, static_cast<std::uint8_t>(*key), static_cast<std::uint8_t>(std::min<std::uint32_t>(r.p2, 127)));
        sounding = events.size();
        out_.channel(off, 0x80 | status, static_cast<std::uint8_t>(*key), 0x40);
        budget_.eventsLeft -= 2;
    }

    void channelMessage(std::uint8_t kind, std::uint8_t data1, std::uint8_t data2 = 0) {
        if (channel_ < 0 || budget_.eventsLeft == 0) return;
        out_.channel(time(), static_cast<std::uint8_t>(kind | channel_), data1, data2);
        --budget_.eventsLeft;
    }

    [[nodiscard]] int sysexChannel() const noexcept { return channel_ >= 0 ? channel_ : 0; }

    // An exclusive from its bytes after 0xF0, closing 0xF7 included.
    void exclusive(std::initializer_list<std::uint8_t> bytes) {
        message_.assign(bytes);
        for (std::size_t i = 0; i + 1 < message_.size(); ++i) message_[i] &= 0x7F;
        sendExclusive(message_);
    }

    void sendExclusive(std::span<const std::uint8_t> data) {
        if (budget_.eventsLeft == 0) return;
        out_.exclusive(time(), data);
        --budget_.eventsLeft;
    }

    // Exclusive templates hold data bytes and codes: 0x80 and 0x81 stand for the command's first and second
    // value, 0x82 for the track's channel, 0x83 starts the checksum over the bytes that follow, 0x84 puts
    // the Roland checksum of those bytes, and 0xF7 ends the message. Other bytes of 0x80 or more (a leading
    // 0xF0, say) cannot stand inside an exclusive and are left out.
    void exclusiveFromTemplate(std::span<const std::uint8_t> templ, std::uint8_t value1, std::uint8_t value2) {
        std::vector<std::uint8_t>& data = message_;
        data.clear();
        std::uint32_t sum = 0;
        for (const std::uint8_t b : templ) {
            if (b == 0xF7) break;
            std::uint8_t v = b;
            switch (b) {
            case 0x80: v = value1 & 0x7F; break;
            case 0x81: v = value2 & 0x7F; break;
            case 0x82: v = static_cast<std::uint8_t>(sysexChannel()); break;
            case 0x83: sum = 0; continue;
            case 0x84: data.push_back(RolandChecksum(sum)); continue;
            default:
                if (b > 0x7F) continue;
                break;
            }
            data.push_back(v);
            sum += v;
        }
        if (data.empty()) return;
        data.push_back(0xF7);
        sendExclusive(data);
    }

    // Yamaha FM instruments' parameter changes: F0 43 1n gg pp dd F7 (device n = the track's channel), or
    // for the FB-01 its own form F0 43 75 0n gg pp dd F7.
    void yamahaFmParameter(std::uint8_t command, std::uint8_t parameter, std::uint8_t value) {
        struct Form { bool fb01; std::uint8_t group; };
        static constexpr std::array<std::optional<Form>, 16> kForms{{
            Form{false, 0x08},  // 0xC0 DX7 function
            Form{false, 0x00},  // 0xC1 DX voice parameter
            Form{false, 0x04},  // 0xC2 DX performance
            Form{false, 0x11},  // 0xC3 TX function
            std::nullopt,       // 0xC4 not defined
            Form{true, 0x18},   // 0xC5 FB-01 parameter
            Form{true, 0x10},   // 0xC6 FB-01 system
            Form{false, 0x12},  // 0xC7 TX81Z voice (VCED)
            Form{false, 0x13},  // 0xC8 TX81Z additional voice (ACED)
            Form{false, 0x10},  // 0xC9 TX81Z performance (PCED)
            Form{false, 0x10},  // 0xCA TX81Z system
            Form{false, 0x10},  // 0xCB TX81Z effect
            Form{false, 0x1B},  // 0xCC DX7II remote switch
            Form{false, 0x18},  // 0xCD DX7II additional voice (ACED)
            Form{false, 0x19},  // 0xCE DX7II performance (PCED)
            Form{false, 0x1A},  // 0xCF TX802 performance (PCED)
        }};
        const auto& form = kForms[command - 0xC0];
        if (!form) return;
        const auto n = static_cast<std::uint8_t>(sysexChannel());
        if (form->fb01) {
            exclusive({0x43, 0x75, n, form->group, parameter, value, 0xF7});
        } else {
            exclusive({0x43, static_cast<std::uint8_t>(0x10 | n), form->group, parameter, value, 0xF7});
        }
    }

    // The data bytes of a continuation record: two in the 4-byte layout, five in the 6-byte one.
    void appendContinuationBytes(const Record& r, std::vector<std::uint8_t>& data) const {
        const std::size_t first = track_.layout == Layout::Rcp2 ? 2 : 1;
        for (std::size_t i = first; i < r.raw.size(); ++i) data.push_back(r.raw[i]);
    }

    // Takes the continuation records (0xF7) that follow.
    void takeContinuation(std::vector<std::uint8_t>& data) {
        while (index_ < track_.recordCount() && budget_.stepsLeft > 0) {
            const Record c = track_.record(index_);
            if (c.command != 0xF7) break;
            appendContinuationBytes(c, data);
            ++index_;
            --budget_.stepsLeft;
        }
    }

    // A loop's count is its number of passes. An infinite loop (0 or 255) plays its body twice, so that
    // the song ends and its repeat is still heard.
    void loopEnd(std::uint32_t count) {
        if (ignoredLoopStarts_ > ignoredBase_) {
            --ignoredLoopStarts_;
            return;
        }
        // A loop end without a start (in a replayed measure: without a start inside it) is passed over.
        if (loops_.size() <= loopBase_) return;
        Loop& loop = loops_.back();
        const std::uint32_t passes = (count == 0 || count == 255) ? 2 : count;
        if (++loop.passes < passes) {
            index_ = loop.start;
        } else {
            loops_.pop_back();
        }
    }

    // A same-measure record plays an earlier measure in its place, then goes on after itself.
    void sameMeasure(const Record& r, std::size_t here) {
        if (!replaying_) {
            replaying_ = true;
            returnIndex_ = here + 1;
            loopBase_ = loops_.size();
            ignoredBase_ = ignoredLoopStarts_;
            hops_ = 0;
        } else if (++hops_ > kMaxSameMeasureHops) {
            endReplay();
            return;
        }
        const auto target = sameMeasureTarget(r);
        if (!target) {
            endReplay();
            return;
        }
        index_ = *target;
    }

    void endReplay() {
        index_ = returnIndex_;
        loops_.resize(loopBase_);
        ignoredLoopStarts_ = ignoredBase_;
        replaying_ = false;
        loopBase_ = 0;
        ignoredBase_ = 0;
    }

    // The record a byte offset (counted from the track's size field) points at.
    [[nodiscard]] std::optional<std::size_t> recordAt(std::uint64_t offset) const {
        if (offset < track_.headerSize) return std::nullopt;
        const std::uint64_t rel = offset - track_.headerSize;
        if (rel % track_.recordSize() != 0) return std::nullopt;
        const std::uint64_t index = rel / track_.recordSize();
        if (index >= track_.recordCount()) return std::nullopt;
        return static_cast<std::size_t>(index);
    }

    [[nodiscard]] const std::vector<std::size_t>& measureStarts() {
        if (!measuresKnown_) {
            // Measures are counted in the file's order: a measure end and a same-measure record each close one.
            measureStarts_.push_back(0);
            for (std::size_t i = 0; i < track_.recordCount(); ++i) {
                const std::uint8_t c = track_.record(i).command;
                if (c == 0xFD || c == 0xFC) measureStarts_.push_back(i + 1);
            }
            measuresKnown_ = true;
        }
        return measureStarts_;
    }

    [[nodiscard]] std::optional<std::size_t> measureStart(std::uint32_t measure) {
        const auto& starts = measureStarts();
        if (measure >= starts.size() || starts[measure] >= track_.recordCount()) return std::nullopt;
        return starts[measure];
    }

    [[nodiscard]] std::optional<std::size_t> sameMeasureTarget(const Record& r) {
        if (track_.layout == Layout::Rcp2) {
            // The step byte and the two low bits of the next hold the measure number; the rest of those
            // two bytes the byte offset of the measure in the track, which is what the reference follows.
            const std::uint32_t measure = (r.step & 0xFF) | ((r.p1 & 0x03) << 8);
            const std::uint32_t offset = (r.p1 & 0xFC) | ((r.p2 & 0xFF) << 8);
            if (const auto at = recordAt(offset)) return at;
            return measureStart(measure);
        }
        // The 6-byte layout: the step word holds the measure number; a byte offset in the value fields is
        // followed only where it lands on the start of a measure.
        const auto& starts = measureStarts();
        for (const std::uint64_t offset : {static_cast<std::uint64_t>(r.p1) | (static_cast<std::uint64_t>(r.p2) << 16),
                                           static_cast<std::uint64_t>(r.p1)}) {
            const auto at = recordAt(offset);
            if (at && std::binary_search(starts.begin(), starts.end(), *at)) return at;
        }
        return measureStart(r.step);
    }

    struct Loop {
        std::size_t start;
        std::uint32_t passes;
    };

    const RcpSong& song_;
    const RcpTrack& track_;
    SmfTrack& out_;
    Conductor& conductor_;
    Budget& budget_;
    const Limits& limits_;

    std::size_t index_ = 0;
    std::uint64_t tick_ = 0;
    bool done_ = false;
    int channel_ = 0;
    int keyBias_ = 0;
    int playBias_ = 0;
    int stepBias_ = 0;

    std::vector<Loop> loops_;
    std::size_t ignoredLoopStarts_ = 0;

    bool replaying_ = false;
    std::size_t returnIndex_ = 0;
    std::size_t loopBase_ = 0;
    std::size_t ignoredBase_ = 0;
    int hops_ = 0;
    bool measuresKnown_ = false;
    std::vector<std::size_t> measureStarts_;

    // Per channel and key: the note-off event of the note that sounds, for ties.
    std::vector<std::size_t> active_;
    // Reused buffers: a continuation's bytes and the exclusive message being built.
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> message_;

    std::array<std::uint8_t, 2> rolandBase_{0, 0};
    std::uint8_t rolandDevice_ = kRolandDevice;
    std::uint8_t rolandModel_ = kRolandModel;
    std::array<std::uint8_t, 2> yamahaBase_{0, 0};
    std::uint8_t yamahaDevice_ = kYamahaDevice;
    std::uint8_t yamahaModel_ = kYamahaModel;
};

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

Conversion ConvertSong(const RcpSong& song, const Limits& limits) {
    Conversion result;

    // A track plays when its channel is on (0-31) and it is not muted; the others are dropped.
    std::vector<const RcpTrack*> playing;
    for (const RcpTrack& t : song.tracks) {
        if (t.channel <= 31 && t.mute == 0) playing.push_back(&t);
    }

    std::vector<SmfTrack> tracks(1 + playing.size());
    Budget budget{limits.maxEvents, limits.maxSteps};
    Conductor conductor(tracks[0], song, budget);

    // The title first of all, so that readers that look only at the start of the first track find it;
    // at most 127 bytes, so that its length is one byte.
    tracks[0].meta(0, 0x03, Bytes(TrimText(Bytes(song.title), 127)));
    conductor.start(std::min<std::uint32_t>(60'000'000U / song.tempo, kMaxTempo));
    int denominatorPower = 0;
    while ((1U << denominatorPower) < song.beatDenominator) ++denominatorPower;
    const std::array<std::uint8_t, 4> timeSignature{song.beatNumerator, static_cast<std::uint8_t>(denominatorPower), 24, 8};
    tracks[0].meta(0, 0x58, timeSignature);
    conductor.emitKey(0, song.key);

    std::vector<TrackPlayer> players;
    players.reserve(playing.size());
    for (std::size_t i = 0; i < playing.size(); ++i) {
        SmfTrack& out = tracks[i + 1];
        if (!playing[i]->comment.empty()) out.meta(0, 0x03, Bytes(playing[i]->comment));
        players.emplace_back(song, *playing[i], out, conductor, budget, limits);
    }

    // The tracks play together in time order, so that every tempo change before a tick is known when the
    // tick's running time is asked, and a track that runs away stops the song where it stands rather than
    // starving the tracks after it.
    using Item = std::pair<std::uint32_t, std::size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> due;
    for (std::size_t i = 0; i < players.size(); ++i) due.emplace(players[i].time(), i);
    while (!due.empty()) {
        const auto [time, i] = due.top();
        if (budget.exhausted() || conductor.secondsAt(time) > limits.maxSeconds) {
            result.cut = true;
            break;
        }
        due.pop();
        players[i].run();
        if (!players[i].done()) due.emplace(players[i].time(), i);
    }
    if (budget.exhausted()) result.cut = true;

    // The song lasts until its last track ends, sounding or not.
    std::uint32_t songEnd = 0;
    for (const SmfTrack& t : tracks) {
        songEnd = std::max(songEnd, t.endTick);
        if (!t.events().empty()) songEnd = std::max(songEnd, std::max_element(t.events().begin(), t.events().end(),
            [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; })->tick);
    }
    tracks[0].endTick = songEnd;

    // One image track per RCP track that sounds: tracks of rests and comments only add nothing to hear.
    std::vector<SmfTrack> kept;
    kept.reserve(tracks.size());
    kept.push_back(std::move(tracks[0]));
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        if (tracks[i].sounds()) kept.push_back(std::move(tracks[i]));
    }
    result.image = WriteSmf(static_cast<std::uint16_t>(song.timebase), kept);
    return result;
}

}  // namespace rcpcv
