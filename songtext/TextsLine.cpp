#include "songtext/TextsLine.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/FileIntake.h"
#include "songtext/SMFText.h"
#include "songtext/SongKinds.h"

namespace {

// The file's bytes, up to the most ReadSMFTexts can take; nothing when it cannot be opened or read. Only a
// Standard MIDI File is read whole: of any other file ReadSMFTexts sees no more than its first bytes.
std::optional<std::vector<std::uint8_t>> readSongBytes(const std::string& path, std::string& error) {
    win32::InputFile file;
    std::string why;
    std::vector<std::uint8_t> bytes;
    if (!file.Open(path, why)) {
        error = "cannot read " + path + ": " + why;
        return std::nullopt;
    }
    if (file.Read(kSongHeaderBytes, bytes, why)) {
        const SongKind* kind = SongKindOfHeader(bytes);
        const std::uint64_t most = std::min(file.size(), kLargestSongImage);
        if (kind == nullptr || kind->id != SongKindId::Smf || most <= bytes.size() ||
            file.Read(static_cast<std::size_t>(most - bytes.size()), bytes, why)) {
            return bytes;
        }
    }
    error = "cannot read " + path + ": " + why;
    return std::nullopt;
}

}  // namespace

std::string HexBytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

namespace {

// Texts of an image, or none when it cannot be read; the title column is ReadSMFTitle(path) either way.
TextsLine LineOf(const std::string& path, const std::uint8_t* image, std::int32_t length, std::string error) {
    TextsLine line;
    line.error = std::move(error);
    const std::string title = ReadSMFTitle(path);
    // Sentinels that ReadSMFTexts never writes (a text holds no NUL), to see whether it wrote at all.
    const std::string untouched(1, '\0');
    std::string textsTitle = untouched;
    std::string textsCopyright = untouched;
    if (image != nullptr && length > 0) ReadSMFTexts(image, length, textsTitle, textsCopyright);
    const auto field = [&](const std::string& text) { return text == untouched ? std::string("-") : HexBytes(text); };
    line.text = path + '\t' + HexBytes(title) + '\t' + field(textsTitle) + '\t' + field(textsCopyright);
    return line;
}

}  // namespace

TextsLine MakeTextsLine(const std::string& path) {
    std::string error;
    const auto bytes = readSongBytes(path, error);
    if (!bytes) return LineOf(path, nullptr, 0, error);
    return LineOf(path, bytes->data(), static_cast<std::int32_t>(bytes->size()), error);
}

TextsLine MakeTextsLine(const std::string& path, const std::uint8_t* image, std::int32_t length) {
    return LineOf(path, image, length, {});
}
