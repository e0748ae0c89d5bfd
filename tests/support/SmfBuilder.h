#pragma once
// Builds Standard MIDI File images from readable parts, for tests:
//   const auto smf = SmfBuilder{}.format(0).division(480).track([](TrackBuilder& t) {
//       t.meta(0, 0x03, "Song").noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(); }).bytes();
// Delta times are given per event. Nothing is checked: broken files are built on purpose too.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline void putVlq(Bytes& out, std::uint32_t value) {
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = value & 0x7F;
    while ((value >>= 7) != 0) tmp[n++] = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
    while (n > 0) out.push_back(tmp[--n]);
}

inline void putBE(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

class TrackBuilder {
public:
    // Any bytes after a delta time, as they are (running status, broken events...).
    TrackBuilder& raw(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
        putVlq(data_, delta);
        data_.insert(data_.end(), bytes);
        return *this;
    }
    TrackBuilder& rawBytes(const Bytes& bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    TrackBuilder& noteOn(std::uint32_t delta, int channel, int key, int velocity) {
        return raw(delta, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                           static_cast<std::uint8_t>(velocity)});
    }
    TrackBuilder& noteOff(std::uint32_t delta, int channel, int key, int velocity = 64) {
        return raw(delta, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key),
                           static_cast<std::uint8_t>(velocity)});
    }
    TrackBuilder& control(std::uint32_t delta, int channel, int controller, int value) {
        return raw(delta, {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller),
                           static_cast<std::uint8_t>(value)});
    }
    TrackBuilder& program(std::uint32_t delta, int channel, int number) {
        return raw(delta, {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(number)});
    }
    // A meta event with its length written as the standard's variable-length number.
    TrackBuilder& meta(std::uint32_t delta, int type, const std::string& text) {
        return meta(delta, type, Bytes(text.begin(), text.end()));
    }
    TrackBuilder& meta(std::uint32_t delta, int type, const Bytes& body) {
        putVlq(data_, delta);
        data_.push_back(0xFF);
        data_.push_back(static_cast<std::uint8_t>(type));
        putVlq(data_, static_cast<std::uint32_t>(body.size()));
        data_.insert(data_.end(), body.begin(), body.end());
        return *this;
    }
    TrackBuilder& tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter) {
        Bytes body;
        putBE(body, microsecondsPerQuarter, 3);
        return meta(delta, 0x51, body);
    }
    // F0 form: body is what follows F0 (normally ending in F7). F7 form: the raw bytes.
    TrackBuilder& sysex(std::uint32_t delta, const Bytes& body, std::uint8_t form = 0xF0) {
        putVlq(data_, delta);
        data_.push_back(form);
        putVlq(data_, static_cast<std::uint32_t>(body.size()));
        data_.insert(data_.end(), body.begin(), body.end());
        return *this;
    }
    TrackBuilder& endOfTrack(std::uint32_t delta = 0) { return raw(delta, {0xFF, 0x2F, 0x00}); }
    [[nodiscard]] const Bytes& data() const { return data_; }
private:
    Bytes data_;
};

class SmfBuilder {
public:
    SmfBuilder& format(int f) { format_ = f; return *this; }
    SmfBuilder& division(int d) { division_ = d; return *this; }  // SMPTE: e.g. 0xE728 (-25 fps, 40 ticks)
    // The header's track count; by default the number of tracks added.
    SmfBuilder& declaredTracks(int n) { declaredTracks_ = n; return *this; }
    SmfBuilder& track(const std::function<void(TrackBuilder&)>& fill) {
        TrackBuilder t;
        fill(t);
        tracks_.push_back(t.data());
        return *this;
    }
    // A chunk of any type and body, placed after the tracks added so far.
    SmfBuilder& chunk(const std::string& type, const Bytes& body) {
        extra_.push_back({tracks_.size(), type, body});
        return *this;
    }
    [[nodiscard]] Bytes bytes() const {
        Bytes out{'M', 'T', 'h', 'd'};
        putBE(out, 6, 4);
        putBE(out, static_cast<std::uint32_t>(format_), 2);
        putBE(out, static_cast<std::uint32_t>(declaredTracks_ >= 0 ? declaredTracks_ : static_cast<int>(tracks_.size())), 2);
        putBE(out, static_cast<std::uint32_t>(division_), 2);
        for (std::size_t i = 0; i <= tracks_.size(); ++i) {
            for (const auto& e : extra_) {
                if (e.after != i) continue;
                out.insert(out.end(), e.type.begin(), e.type.end());
                putBE(out, static_cast<std::uint32_t>(e.body.size()), 4);
                out.insert(out.end(), e.body.begin(), e.body.end());
            }
            if (i == tracks_.size()) break;
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            putBE(out, static_cast<std::uint32_t>(tracks_[i].size()), 4);
            out.insert(out.end(), tracks_[i].begin(), tracks_[i].end());
        }
        return out;
    }
    // The image wrapped as a RIFF RMID file (its "data" chunk), optionally followed by other chunks.
    [[nodiscard]] Bytes rmid(const Bytes& trailingChunks = {}) const {
        const Bytes smf = bytes();
        Bytes body{'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
        putLE(body, static_cast<std::uint32_t>(smf.size()));
        body.insert(body.end(), smf.begin(), smf.end());
        if (smf.size() % 2) body.push_back(0);
        body.insert(body.end(), trailingChunks.begin(), trailingChunks.end());
        Bytes out{'R', 'I', 'F', 'F'};
        putLE(out, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
private:
    static void putLE(Bytes& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    struct Extra {
        std::size_t after;
        std::string type;
        Bytes body;
    };
    int format_ = 1;
    int division_ = 480;
    int declaredTracks_ = -1;
    std::vector<Bytes> tracks_;
    std::vector<Extra> extra_;
};

}  // namespace testsupport
