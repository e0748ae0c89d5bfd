#include "tools/cli/SongImage.h"

#include "platform/dmusic/engine/SongFile.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "platform/win32/FileIntake.h"
#include "songtext/RCPCV.h"
#include "songtext/SongKinds.h"

namespace cli {
namespace {

constexpr const char* kNotASong =
    "it is not a Standard MIDI File nor any other kind of song (its first bytes carry no song's signature)";

// The file opened (refused before any reading when it is a FIFO, a folder, a device or a socket) and its
// kind by its first bytes, which are left in head; false with why set when it cannot be read or is no song.
const SongKind* OpenSong(const std::string& path, win32::InputFile& file, std::vector<std::uint8_t>& head,
                         std::string& why) {
    if (!file.Open(path, why) || !file.Read(kSongHeaderBytes, head, why)) return nullptr;
    // The header decides: the name's loader would refuse a file whose header is another kind's.
    const SongKind* kind = SongKindOfHeader(head);
    if (kind == nullptr) why = kNotASong;
    return kind;
}

bool Convert(const std::string& path, SongImage& image, std::string& why) {
    if (!RCPCV::IsAvailable()) {
        why = "it is an RCP-family file and the converter library (" + RCPCV::LibraryFileName() + ") is not installed";
        return false;
    }
    RCPCV converter(path);
    const std::uint8_t* smf = converter.GetSMF();
    const std::int32_t length = converter.GetSMFLength();
    if (smf == nullptr || length <= 0) {
        why = "the converter library could not convert this RCP-family file";
        return false;
    }
    image.bytes.assign(smf, smf + length);
    image.converted = true;
    return true;
}

}  // namespace

bool LoadSong(const std::string& path, dmusic::engine::SongDataPtr* song, std::string& why) {
    SongImage image;
    {
        win32::InputFile file;
        std::vector<std::uint8_t> head;
        const SongKind* kind = OpenSong(path, file, head, why);
        if (kind == nullptr && file.stream() != nullptr) {
            why = path + (kNotASong + 2);  // " is not a ..."
            return false;
        }
        if (kind == nullptr) {
            why = "cannot read " + path + ": " + why;
            return false;
        }
        if (kind->image == SongImageSource::FileAsIs) {
            file.Close();
            return dmusic::succeeded(dmusic::engine::LoadSongFile(path, song, &why));
        }
    }
    if (!Convert(path, image, why)) {
        why = "cannot read " + path + ": " + why;
        return false;
    }
    if (const auto hr = dmusic::engine::ReadSmf(image.bytes.data(), image.bytes.size(), song); dmusic::failed(hr)) {
        why = path + " was converted, but the converter's image cannot be played (" + dmusic::engine::ResultText(hr) + ")";
        return false;
    }
    return true;
}

bool ReadSongImage(const std::string& path, SongImage& image, std::string& why) {
    image = {};
    win32::InputFile file;
    std::vector<std::uint8_t> head;
    const SongKind* kind = OpenSong(path, file, head, why);
    if (kind == nullptr) return false;
    if (kind->image == SongImageSource::FileAsIs) {
        image.bytes = std::move(head);
        bool tooLarge = false;  // the reason says so
        if (!file.ReadRest(kLargestSongImage, image.bytes, why, tooLarge)) {
            image.bytes.clear();
            return false;
        }
        return true;
    }
    file.Close();
    return Convert(path, image, why);
}

}  // namespace cli
