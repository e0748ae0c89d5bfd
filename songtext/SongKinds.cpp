/*
 * Keeps one constant table of song kinds and answers three questions from it: which kind a name
 * chooses, which kind a file's first bytes show, and which patterns a dialog offers. The lookups
 * walk the table in order and take the first match. Name and header lookups are independent, so
 * they can disagree about one file. Nothing here changes at run time, so returned references,
 * pointers and spans stay valid for the program's life.
 */
#include "songtext/SongKinds.h"

#include <array>
#include <cstring>

namespace {

constexpr std::string_view kMidExtensions[] = {".mid"};
constexpr std::string_view kRmiExtensions[] = {".rmi"};
constexpr std::string_view kRcpExtensions[] = {".rcp", ".r36"};
constexpr std::string_view kG36Extensions[] = {".g36", ".g18"};

constexpr SongSignaturePart kMidSignature[] = {{0, "MThd"}};
// The RIFF size is not part of it: files whose size field is wrong are common and play.
constexpr SongSignaturePart kRmiSignature[] = {{0, "RIFF"}, {8, "RMID"}};
constexpr SongSignaturePart kRcpSignature[] = {{0, "RCM-PC98V2.0(C)COME ON MUSIC"}};
// The longest signature, 31 bytes, fits in the 32 of kSongHeaderBytes; a part ending beyond that
// would never match a header of that length.
constexpr SongSignaturePart kG36Signature[] = {{0, "COME ON MUSIC RECOMPOSER RCP3.0"}};

// The first entry is also the fallback of SongKindOfName, so Smf must stay at the front.
constexpr std::array kKinds{
    SongKind{SongKindId::Smf, "Standard MIDI File", "audio/midi", kMidExtensions, kMidSignature, SongImageSource::FileAsIs},
    SongKind{SongKindId::Rmi, "RIFF MIDI file", "audio/midi", kRmiExtensions, kRmiSignature, SongImageSource::FileAsIs},
    SongKind{SongKindId::Rcp, "Recomposer file (RCP, R36)", "application/x-recomposer-rcp", kRcpExtensions, kRcpSignature,
             SongImageSource::Converter},
    SongKind{SongKindId::G36, "Recomposer 3 file (G36, G18)", "application/x-recomposer-g36", kG36Extensions, kG36Signature,
             SongImageSource::Converter},
};

bool IsPathDelimiter(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool Carries(std::span<const std::uint8_t> header, std::span<const SongSignaturePart> signature) {
    for (const SongSignaturePart& part : signature) {
        // Checked before the compare so a short file is never read past its end: RMID at offset 8
        // needs 12 bytes.
        if (header.size() < part.offset + part.bytes.size()) return false;
        if (std::memcmp(header.data() + part.offset, part.bytes.data(), part.bytes.size()) != 0) return false;
    }
    return true;
}

}  // namespace

std::span<const SongKind> SongKinds() { return kKinds; }

std::string ExtractFileExt(const std::string& path) {
    // i stays one above the index examined, so the unsigned counter can stop at 0. "/a.b/c" meets
    // the slash before the dot and yields an empty text.
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '.') return path.substr(i - 1);
        if (IsPathDelimiter(c)) break;
    }
    return {};
}

const SongKind& SongKindOfName(const std::string& path) {
    const std::string ext = ExtractFileExt(path);
    for (const SongKind& kind : kKinds) {
        // An ".rmi" name is therefore not matched here and gets the Smf entry; only its header
        // tells it apart.
        if (kind.image != SongImageSource::Converter) continue;
        for (const std::string_view want : kind.extensions) {
            if (SameTextAscii(ext, want)) return kind;
        }
    }
    return kKinds.front();
}

const SongKind* SongKindOfHeader(std::span<const std::uint8_t> header) {
    for (const SongKind& kind : kKinds) {
        if (Carries(header, kind.signature)) return &kind;
    }
    return nullptr;
}

std::string SongKindPatterns(SongImageSource image) {
    std::string patterns;
    for (const SongKind& kind : kKinds) {
        if (kind.image != image) continue;
        for (const std::string_view ext : kind.extensions) {
            if (!patterns.empty()) patterns += ';';
            patterns += '*';
            patterns += ext;
        }
    }
    return patterns;
}
