#pragma once
// Builds Recomposer files from readable parts, after the documented layouts:
//   4-byte layout (RCP, R36): "RCM-PC98V2.0(C)COME ON MUSIC" header of 0x586 bytes, track headers of 44
//   bytes (size, number, rhythm, channel, key bias, step bias, mute, 36-byte comment), records
//   (command, step, p1, p2);
//   6-byte layout (G36, G18): "COME ON MUSIC RECOMPOSER RCP3.0" header of 0xC98 bytes, track headers of 46
//   bytes (32-bit size), records (command, p2, step word, p1 word).
// For a note the command is the key, p1 the gate and p2 the velocity. Nothing is checked: broken files
// are built on purpose too.
//   const auto file = RcpBuilder{}.title("Song").track([](RcpTrackBuilder& t) {
//       t.channel(0).note(60, 48, 24, 100).measureEnd(); }).bytes();

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace rcptest {

using Bytes = std::vector<std::uint8_t>;

enum class Layout { Rcp, G36 };

inline void PutLE(Bytes& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutText(Bytes& out, std::size_t at, const std::string& text, std::size_t width, std::uint8_t pad = ' ') {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
}

class RcpTrackBuilder {
public:
    explicit RcpTrackBuilder(Layout layout) : layout_(layout) {}

    RcpTrackBuilder& channel(std::uint8_t c) { channel_ = c; return *this; }
    RcpTrackBuilder& keyBias(std::uint8_t b) { keyBias_ = b; return *this; }
    RcpTrackBuilder& stepBias(std::uint8_t b) { stepBias_ = b; return *this; }
    RcpTrackBuilder& rhythm(std::uint8_t r) { rhythm_ = r; return *this; }
    RcpTrackBuilder& mute(std::uint8_t m) { mute_ = m; return *this; }
    RcpTrackBuilder& comment(const std::string& c) { comment_ = c; return *this; }
    // No closing track end record.
    RcpTrackBuilder& noTrackEnd() { trackEnd_ = false; return *this; }
    // The size field says this instead of the track's real size.
    RcpTrackBuilder& sizeField(std::uint32_t s) { sizeField_ = s; return *this; }

    // One record in the layout-neutral form.
    RcpTrackBuilder& record(std::uint8_t command, std::uint32_t step, std::uint32_t p1, std::uint32_t p2) {
        if (layout_ == Layout::Rcp) {
            records_.insert(records_.end(), {command, static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(p1),
                                             static_cast<std::uint8_t>(p2)});
        } else {
            records_.insert(records_.end(), {command, static_cast<std::uint8_t>(p2), static_cast<std::uint8_t>(step),
                                             static_cast<std::uint8_t>(step >> 8), static_cast<std::uint8_t>(p1),
                                             static_cast<std::uint8_t>(p1 >> 8)});
        }
        return *this;
    }
    RcpTrackBuilder& note(std::uint8_t key, std::uint32_t step, std::uint32_t gate, std::uint32_t velocity) {
        return record(key, step, gate, velocity);
    }
    RcpTrackBuilder& rest(std::uint32_t step) { return record(0, step, 0, 0); }
    RcpTrackBuilder& loopStart() { return record(0xF9, 0, 0, 0); }
    RcpTrackBuilder& loopEnd(std::uint32_t count) { return record(0xF8, count, 0, 0); }
    RcpTrackBuilder& measureEnd() { return record(0xFD, 0, 0, 0); }
    RcpTrackBuilder& trackEnd() { return record(0xFE, 0, 0, 0); }
    // A same-measure record: in the 4-byte layout the measure number and the byte offset (from the track's
    // size field) share the three bytes after the command; in the 6-byte layout the step word holds the
    // measure number and p1 the offset.
    RcpTrackBuilder& sameMeasure(std::uint32_t measure, std::uint32_t offset) {
        if (layout_ == Layout::Rcp) {
            return record(0xFC, measure & 0xFF, (offset & 0xFC) | ((measure >> 8) & 0x03), offset >> 8);
        }
        return record(0xFC, measure, offset & 0xFFFF, offset >> 16);
    }
    // Records carrying data: the first with command, then continuation records (0xF7), two data bytes
    // per record in the 4-byte layout, five in the 6-byte one; the last record is filled up with pad.
    RcpTrackBuilder& withContinuation(std::uint8_t command, std::uint32_t step, std::uint32_t p1, std::uint32_t p2,
                                      const Bytes& data, bool dataInFirst, std::uint8_t pad) {
        const std::size_t per = layout_ == Layout::Rcp ? 2 : 5;
        std::size_t at = 0;
        auto chunk = [&](std::uint8_t c, std::uint32_t s) {
            std::uint8_t d[5] = {pad, pad, pad, pad, pad};
            for (std::size_t i = 0; i < per && at < data.size(); ++i) d[i] = data[at++];
            if (layout_ == Layout::Rcp) {
                records_.insert(records_.end(), {c, static_cast<std::uint8_t>(s), d[0], d[1]});
            } else {
                records_.insert(records_.end(), {c, d[0], d[1], d[2], d[3], d[4]});
            }
        };
        if (dataInFirst) {
            chunk(command, step);
        } else {
            record(command, step, p1, p2);
        }
        while (at < data.size()) chunk(0xF7, 0);
        return *this;
    }
    RcpTrackBuilder& trackExclusive(std::uint32_t step, std::uint8_t value1, std::uint8_t value2, const Bytes& data) {
        return withContinuation(0x98, step, value1, value2, data, false, 0xF7);
    }
    RcpTrackBuilder& textComment(const std::string& text) {
        return withContinuation(0xF6, 0, 0, 0, Bytes(text.begin(), text.end()), true, ' ');
    }
    RcpTrackBuilder& raw(const Bytes& bytes) {
        records_.insert(records_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    [[nodiscard]] std::size_t headerSize() const { return layout_ == Layout::Rcp ? 44 : 46; }
    [[nodiscard]] std::size_t recordSize() const { return layout_ == Layout::Rcp ? 4 : 6; }
    // The byte offset, counted from the track's size field, of the record with this index.
    [[nodiscard]] std::uint32_t offsetOf(std::size_t recordIndex) const {
        return static_cast<std::uint32_t>(headerSize() + recordIndex * recordSize());
    }
    [[nodiscard]] std::size_t recordCount() const { return records_.size() / recordSize(); }

    [[nodiscard]] Bytes bytes(int number) const {
        Bytes body = records_;
        if (trackEnd_) {
            const std::size_t n = recordSize();
            for (std::size_t i = 0; i < n; ++i) body.push_back(i == 0 ? 0xFE : 0x00);
        }
        Bytes out(headerSize(), 0);
        const std::uint32_t size = sizeField_ ? *sizeField_ : static_cast<std::uint32_t>(out.size() + body.size());
        std::size_t at = 0;
        if (layout_ == Layout::Rcp) {
            PutLE(out, 0, size, 2);
            at = 2;
        } else {
            PutLE(out, 0, size, 4);
            at = 4;
        }
        out[at++] = static_cast<std::uint8_t>(number);
        out[at++] = rhythm_;
        out[at++] = channel_;
        out[at++] = keyBias_;
        out[at++] = stepBias_;
        out[at++] = mute_;
        PutText(out, at, comment_, 36);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    Layout layout_;
    std::uint8_t channel_ = 0;
    std::uint8_t keyBias_ = 0;
    std::uint8_t stepBias_ = 0;
    std::uint8_t rhythm_ = 0;
    std::uint8_t mute_ = 0;
    std::string comment_;
    bool trackEnd_ = true;
    std::optional<std::uint32_t> sizeField_;
    Bytes records_;
};

class RcpBuilder {
public:
    explicit RcpBuilder(Layout layout = Layout::Rcp) : layout_(layout) {}

    RcpBuilder& title(const std::string& t) { title_ = t; return *this; }
    RcpBuilder& timebase(std::uint32_t t) { timebase_ = t; return *this; }
    RcpBuilder& tempo(std::uint32_t t) { tempo_ = t; return *this; }
    RcpBuilder& beat(std::uint8_t numerator, std::uint8_t denominator) { beat_ = {numerator, denominator}; return *this; }
    RcpBuilder& key(std::uint8_t k) { key_ = k; return *this; }
    RcpBuilder& playBias(std::int8_t b) { playBias_ = b; return *this; }
    // The track count the header declares; by default the tracks built, padded with empty tracks to 18
    // or 36 (the 6-byte layout: 36) as the editor writes them.
    RcpBuilder& declaredTracks(std::uint32_t n) { declared_ = n; return *this; }
    RcpBuilder& padTracks(bool pad) { pad_ = pad; return *this; }
    RcpBuilder& userExclusive(int slot, const Bytes& data) { user_[static_cast<std::size_t>(slot)] = data; return *this; }

    RcpBuilder& track(const std::function<void(RcpTrackBuilder&)>& build) {
        RcpTrackBuilder t(layout_);
        t.channel(static_cast<std::uint8_t>(tracks_.size() & 0x0F));
        build(t);
        tracks_.push_back(t);
        return *this;
    }

    [[nodiscard]] Bytes bytes() const {
        const bool rcp = layout_ == Layout::Rcp;
        Bytes out(rcp ? 0x586 : 0xC98, 0);
        std::size_t count = (rcp && tracks_.size() <= 18) ? 18 : 36;
        if (!pad_) count = tracks_.size();
        const std::uint32_t declared = declared_ ? *declared_ : static_cast<std::uint32_t>(count);
        if (rcp) {
            const std::string sig = "RCM-PC98V2.0(C)COME ON MUSIC\r\n";
            PutText(out, 0, sig, 32, 0);
            PutText(out, 0x20, title_, 64);
            PutText(out, 0x60, "", 336);
            out[0x1C0] = static_cast<std::uint8_t>(timebase_);
            out[0x1E7] = static_cast<std::uint8_t>(timebase_ >> 8);
            out[0x1C1] = static_cast<std::uint8_t>(tempo_);
            out[0x1C2] = beat_.first;
            out[0x1C3] = beat_.second;
            out[0x1C4] = key_;
            out[0x1C5] = static_cast<std::uint8_t>(playBias_);
            out[0x1E6] = static_cast<std::uint8_t>(declared);
        } else {
            PutText(out, 0, "COME ON MUSIC RECOMPOSER RCP3.0", 32, 0);
            PutText(out, 0x20, title_, 128);
            PutText(out, 0xA0, "", 360);
            PutLE(out, 0x208, declared, 2);
            PutLE(out, 0x20A, timebase_, 2);
            PutLE(out, 0x20C, tempo_, 2);
            out[0x20E] = beat_.first;
            out[0x20F] = beat_.second;
            out[0x210] = key_;
            out[0x211] = static_cast<std::uint8_t>(playBias_);
        }
        const std::size_t userAt = rcp ? 0x406 : 0xB18;
        for (std::size_t i = 0; i < 8; ++i) {
            PutText(out, userAt + i * 48, "USER EXCLUSIVE", 24);
            for (std::size_t b = 0; b < 24; ++b) out[userAt + i * 48 + 24 + b] = b < user_[i].size() ? user_[i][b] : 0xF7;
        }
        for (std::size_t i = 0; i < count; ++i) {
            Bytes t;
            if (i < tracks_.size()) {
                t = tracks_[i].bytes(static_cast<int>(i + 1));
            } else {
                RcpTrackBuilder empty(layout_);
                empty.channel(0xFF);
                t = empty.bytes(static_cast<int>(i + 1));
            }
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    }

private:
    Layout layout_;
    std::string title_ = "Test song";
    std::uint32_t timebase_ = 48;
    std::uint32_t tempo_ = 120;
    std::pair<std::uint8_t, std::uint8_t> beat_{4, 4};
    std::uint8_t key_ = 0;
    std::int8_t playBias_ = 0;
    std::optional<std::uint32_t> declared_;
    bool pad_ = true;
    Bytes user_[8];
    std::vector<RcpTrackBuilder> tracks_;
};

}  // namespace rcptest
