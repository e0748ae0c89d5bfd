#pragma once
// One converted song: the Standard MIDI File image of a Recomposer file and the file's type.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rcpcv/RcpReader.h"

namespace rcpcv {

// Files larger than this are refused before they are read: the largest Recomposer files are a few
// megabytes, and the converter must stay within bounded memory whatever it is given.
constexpr std::size_t kMaxFileSize = 64U * 1024 * 1024;

struct Converted {
    bool ok = false;
    FileType type = FileType::None;
    std::vector<std::uint8_t> image;
    std::string error;  // why not, when !ok
};

// Converts a file's bytes. A bad header fails; damaged tracks (cut short, offsets out of range, cycles)
// give what could be read.
[[nodiscard]] Converted ConvertBytes(std::span<const std::uint8_t> file);

// Reads a file and converts it.
[[nodiscard]] Converted ConvertPath(const char* path);

// Writes the image beside the target under a fresh name, then renames it over the target, so that a
// failed write never leaves a half-written file under the target's name.
[[nodiscard]] bool SaveImage(std::span<const std::uint8_t> image, const char* path);

}  // namespace rcpcv
