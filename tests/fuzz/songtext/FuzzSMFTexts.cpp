// ReadSMFTexts over arbitrary images: no read outside the image, no hang, and both texts always written,
// each either a fixed text or a text cut at its first NUL without trailing bytes of 0x20 or lower.
// On Linux the same bytes are also read as a file through ReadSMFTitle, which must find the same title.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "songtext/SMFText.h"

namespace {

const std::string kNoTitleFile = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x82\xc8\x82\xb5";
const std::string kNoTitleImage = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x96\xb3\x82\xb5";
const std::string kNoCopyright = "\x92\x98\x8d\xec\x8c\xa0\x82\xcc\x8b\x4c\x8f\x71\x96\xb3\x82\xb5";

bool isScannedText(const std::string& text, std::size_t imageSize) {
    if (text.size() > imageSize || text.find('\0') != std::string::npos) return false;
    return text.empty() || static_cast<unsigned char>(text.back()) > 0x20;
}

#if defined(__linux__)
// The input as a file: one memory-backed file, rewritten for every input.
std::string asFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("smftexts", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return {};
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    // A copy of exactly the input's size, so that AddressSanitizer sees any read past its end.
    const std::basic_string<std::uint8_t> image(data, size);
    const std::string untouched(1, '\0');
    std::string title = untouched, copyright = untouched;
    ReadSMFTexts(image.data(), static_cast<std::int32_t>(size), title, copyright);
    if (title == untouched || copyright == untouched) __builtin_trap();
    // " " and "  " are the texts of an image that is not a Standard MIDI File, and only of such an image.
    const bool notSmf = title == " ";
    if (notSmf != (copyright == "  ")) __builtin_trap();
    if (!notSmf && title != "  " && title != kNoTitleImage && !isScannedText(title, size)) __builtin_trap();
    if (!notSmf && copyright != kNoCopyright && !isScannedText(copyright, size)) __builtin_trap();

#if defined(__linux__)
    const std::string path = asFile(data, size);
    if (path.empty()) return 0;
    const std::string fileTitle = ReadSMFTitle(path);
    if (notSmf) {
        if (!fileTitle.empty()) __builtin_trap();
    } else if (title.empty() || title == "  ") {
        if (fileTitle != kNoTitleFile) __builtin_trap();
    } else if (title == kNoTitleImage) {
        // Not found, unless the found text was these very bytes.
        if (fileTitle != kNoTitleFile && fileTitle != kNoTitleImage) __builtin_trap();
    } else if (fileTitle != title) {
        __builtin_trap();
    }
#endif
    return 0;
}
