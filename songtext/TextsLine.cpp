#include "songtext/TextsLine.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "songtext/SMFText.h"

namespace {

// The file's bytes, up to the most ReadSMFTexts can take; nothing when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    constexpr std::size_t kMost = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    std::vector<std::uint8_t> bytes;
    char block[65536];
    while (bytes.size() < kMost) {
        in.read(block, static_cast<std::streamsize>(std::min(sizeof block, kMost - bytes.size())));
        bytes.insert(bytes.end(), block, block + in.gcount());
        if (!in) break;
    }
    // A short read at the end of the file sets eof; anything else that stopped the reading is an error.
    if (in.bad() || (in.fail() && !in.eof())) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return bytes;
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
    const auto bytes = readWholeFile(path, error);
    if (!bytes) return LineOf(path, nullptr, 0, error);
    return LineOf(path, bytes->data(), static_cast<std::int32_t>(bytes->size()), error);
}

TextsLine MakeTextsLine(const std::string& path, const std::uint8_t* image, std::int32_t length) {
    return LineOf(path, image, length, {});
}
