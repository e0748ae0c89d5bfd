#include "songtext/SMFText.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/win32/FileIntake.h"
#include "songtext/SongKinds.h"

// A light scan of the first track chunk, not a MIDI parser: non-meta events are taken to be a status byte,
// one length byte and that many data bytes, so the texts are found when they stand before the first
// channel message. Meta lengths are the standard's variable-length numbers, so texts of 128 bytes or more
// are read whole.
//
// Both operations scan through the same bounds-checked byte sources; a source counts every byte it read or
// skipped, and the scan ends when the source has run dry or the count reaches the track length.

namespace {

// The fixed texts, in Shift-JIS: the path operation's no-title text uses hiragana "なし", the memory
// operation's texts kanji "無し".
const std::string kNoTitleFromFile = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x82\xc8\x82\xb5";
const std::string kNoTitleInImage = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x96\xb3\x82\xb5";
const std::string kNoCopyright = "\x92\x98\x8d\xec\x8c\xa0\x82\xcc\x8b\x4c\x8f\x71\x96\xb3\x82\xb5";
const std::string kOneSpace = " ";
const std::string kTwoSpaces = "  ";

constexpr std::uint8_t kTitleType = 0x03;
constexpr std::uint8_t kCopyrightType = 0x02;

// An image in memory. A skip past the end leaves the source dry.
class MemorySource {
public:
    MemorySource(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool get(std::uint8_t& byte) {
        if (pos_ >= size_) return false;
        byte = data_[pos_++];
        return true;
    }
    [[nodiscard]] bool skip(std::uint64_t count) {
        if (count > size_ - pos_) {
            pos_ = size_;
            return false;
        }
        pos_ += count;
        return true;
    }
    [[nodiscard]] std::uint64_t consumed() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

// A file read front to back in small blocks; long skips seek forward instead of reading.
class FileSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    [[nodiscard]] bool get(std::uint8_t& byte) {
        if (next_ == filled_ && !refill()) return false;
        byte = buffer_[next_++];
        ++pos_;
        return true;
    }
    [[nodiscard]] bool skip(std::uint64_t count) {
        const std::uint64_t buffered = filled_ - next_;
        if (count <= buffered) {
            next_ += static_cast<std::size_t>(count);
            pos_ += count;
            return true;
        }
        // Past the buffer: seek to the target. Reaching it is only known at the next read, which then
        // finds the data ended, as a skip past the end of an image does.
        next_ = filled_ = 0;
        if (dry_) return false;
        const std::uint64_t target = pos_ + count;
        if (target > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(file_, static_cast<long>(target), SEEK_SET) != 0) {
            dry_ = true;
            return false;
        }
        pos_ = target;
        return true;
    }
    [[nodiscard]] std::uint64_t consumed() const { return pos_; }

private:
    bool refill() {
        if (dry_) return false;
        next_ = 0;
        filled_ = std::fread(buffer_, 1, sizeof buffer_, file_);
        if (filled_ == 0) dry_ = true;
        return filled_ != 0;
    }
    std::FILE* file_;
    std::uint8_t buffer_[512];
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t pos_ = 0;
    bool dry_ = false;
};

template <class Source>
bool readBigEndian32(Source& in, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t b = 0;
        if (!in.get(b)) return false;
        value = (value << 8) | b;
    }
    return true;
}

template <class Source>
bool readTag(Source& in, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        std::uint8_t b = 0;
        if (!in.get(b) || b != static_cast<std::uint8_t>(tag[i])) return false;
    }
    return true;
}

// The header chunk, skipped whatever its length, then the chunk right after it, which must be a track.
// Leaves the source at the first byte of the track's data.
template <class Source>
bool readPrologue(Source& in, std::uint32_t& trackLength) {
    std::uint32_t headerLength = 0;
    if (!readTag(in, "MThd") || !readBigEndian32(in, headerLength) || !in.skip(headerLength)) return false;
    return readTag(in, "MTrk") && readBigEndian32(in, trackLength);
}

// A variable-length number: seven bits per byte, the top bit marking that another byte follows. A number
// longer than the standard's four bytes is read to its end and saturates, so the skip it drives runs past
// the data.
template <class Source>
bool readVariableLength(Source& in, std::uint64_t& value) {
    constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
    value = 0;
    std::uint8_t b = 0;
    do {
        if (!in.get(b)) return false;
        value = value >= kSaturated ? kSaturated : (value << 7) | (b & 0x7Fu);
    } while ((b & 0x80u) != 0);
    return true;
}

enum class ScanEnd { Found, TrackEnd, DataEnd };

// Scans the first track for the meta event of the wanted type and leaves the source at its length.
template <class Source>
ScanEnd scanFor(Source& in, std::uint32_t trackLength, std::uint8_t wanted) {
    const std::uint64_t trackStart = in.consumed();
    for (;;) {
        std::uint8_t b = 0;
        do {  // the delta time, whose value is not needed
            if (!in.get(b)) return ScanEnd::DataEnd;
        } while ((b & 0x80u) != 0);
        std::uint8_t status = 0;
        if (!in.get(status)) return ScanEnd::DataEnd;
        std::uint64_t skipLength = 0;
        if (status == 0xFF) {
            std::uint8_t type = 0;
            if (!in.get(type)) return ScanEnd::DataEnd;
            if (type == wanted) return ScanEnd::Found;
            if (!readVariableLength(in, skipLength)) return ScanEnd::DataEnd;
        } else {
            std::uint8_t length = 0;
            if (!in.get(length)) return ScanEnd::DataEnd;
            skipLength = length;
        }
        if (!in.skip(skipLength)) return ScanEnd::DataEnd;
        if (in.consumed() - trackStart >= trackLength) return ScanEnd::TrackEnd;
    }
}

// The found event's text: its length, then as many of its bytes as the data holds, cut at the first NUL,
// without trailing bytes of 0x20 or lower (spaces, CR, LF and other controls). False when the data ends
// inside the length.
template <class Source>
bool readText(Source& in, std::string& text) {
    std::uint64_t length = 0;
    if (!readVariableLength(in, length)) return false;
    text.clear();
    for (std::uint64_t i = 0; i < length; ++i) {
        std::uint8_t b = 0;
        if (!in.get(b) || b == 0) break;
        text.push_back(static_cast<char>(b));
    }
    while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= 0x20) text.pop_back();
    return true;
}

// One pass over an image for one wanted type.
enum class PassEnd { NotSmf, Found, TrackEnd, DataEnd };

PassEnd imagePass(const std::uint8_t* bytes, std::int32_t length, std::uint8_t wanted, std::string& text) {
    MemorySource in(bytes, static_cast<std::uint64_t>(length));
    std::uint32_t trackLength = 0;
    if (!readPrologue(in, trackLength)) return PassEnd::NotSmf;
    switch (scanFor(in, trackLength, wanted)) {
    case ScanEnd::Found:
        return readText(in, text) ? PassEnd::Found : PassEnd::DataEnd;
    case ScanEnd::TrackEnd:
        return PassEnd::TrackEnd;
    case ScanEnd::DataEnd:
        break;
    }
    return PassEnd::DataEnd;
}

}  // namespace

std::string ReadSMFTitle(const std::string& path) {
    try {
        if (path.empty()) return {};
        // Only regular files (a pipe would wait for a writer, a device may never end), and of them only
        // Standard MIDI Files: the others are not scanned at all.
        win32::InputFile file;
        std::string why;
        std::vector<std::uint8_t> header;
        if (!file.Open(path, why) || !file.Read(kSongHeaderBytes, header, why)) return {};
        const SongKind* kind = SongKindOfHeader(header);
        if (kind == nullptr || kind->id != SongKindId::Smf || std::fseek(file.stream(), 0, SEEK_SET) != 0) return {};
        FileSource in(file.stream());
        std::uint32_t trackLength = 0;
        if (!readPrologue(in, trackLength)) return {};
        std::string title;
        if (scanFor(in, trackLength, kTitleType) != ScanEnd::Found || !readText(in, title) || title.empty()) {
            return kNoTitleFromFile;
        }
        return title;
    } catch (...) {
        // Only an allocation can fail here; the caller gets the text of an unreadable file.
        return {};
    }
}

void ReadSMFTexts(const std::uint8_t* bytes, std::int32_t length, std::string& title, std::string& copyright) {
    if (bytes == nullptr || length <= 0) return;
    try {
        std::string text;
        switch (imagePass(bytes, length, kTitleType, text)) {
        case PassEnd::NotSmf:
            title = kOneSpace;
            copyright = kTwoSpaces;
            return;
        case PassEnd::Found:
            title = text;
            break;
        case PassEnd::TrackEnd:
            title = kTwoSpaces;
            break;
        case PassEnd::DataEnd:
            title = kNoTitleInImage;
            break;
        }
        // A fresh pass from the start, so a copyright standing before the title is found too.
        text.clear();
        switch (imagePass(bytes, length, kCopyrightType, text)) {
        case PassEnd::NotSmf:
            copyright = kTwoSpaces;
            return;
        case PassEnd::Found:
            copyright = text;
            break;
        case PassEnd::TrackEnd:
        case PassEnd::DataEnd:
            copyright = kNoCopyright;
            break;
        }
    } catch (...) {
        // Only an allocation can fail here: both outputs get the texts of an image without them.
        title = kNoTitleInImage;
        copyright = kNoCopyright;
    }
}

SMFTextStandIn StandInOf(const std::string& text) {
    if (text == kNoTitleFromFile) return SMFTextStandIn::NoTitleInFile;
    if (text == kNoTitleInImage) return SMFTextStandIn::NoTitleInImage;
    if (text == kNoCopyright) return SMFTextStandIn::NoCopyright;
    return SMFTextStandIn::None;
}
