// quorvane-cli convert FILE OUT.mid: the Standard MIDI File image the player would play, written out: an
// RCP-family song's converted image, the SMF inside an RMI file, a Standard MIDI File as it is.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dmusic/engine/SongFile.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "platform/win32/ReplacingFile.h"
#include "platform/win32/Win32.h"
#include "tools/cli/Command.h"
#include "tools/cli/SongImage.h"

namespace {

using namespace dmusic;

int runConvert(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    for (const auto& arg : args) {
        if (!arg.empty() && arg[0] == '-') return cli::UsageError("convert", "unknown option " + arg);
        files.push_back(arg);
    }
    if (files.size() != 2 || files[0].empty() || files[1].empty()) {
        return cli::UsageError("convert", "give one song file and one file to write");
    }
    const std::string& songPath = files[0];
    const std::string& outPath = files[1];
    // By identity, not by name: a link or another spelling of the song's path is the song too.
    if (win32::SameFile(songPath, outPath)) {
        return cli::Failure("convert", "will not write over the song " + songPath + ": give another name for the output");
    }

    cli::SongImage song;
    std::string why;
    if (!cli::ReadSongImage(songPath, song, why)) return cli::Failure("convert", "cannot read " + songPath + ": " + why);
    const std::uint8_t* image = song.bytes.data();
    std::size_t imageSize = song.bytes.size();
    if (!engine::FindSmfImage(song.bytes.data(), song.bytes.size(), image, imageSize)) {
        return cli::Failure("convert", song.converted
                                           ? songPath + " was converted, but the converter's image is not a Standard MIDI File"
                                           : songPath + " is not a Standard MIDI File, an RMI file or an RCP-family song");
    }
    // Only what the player can load is written: a file it refuses is not passed on as a song.
    engine::SongDataPtr loaded;
    if (const HRESULT hr = engine::ReadSmf(image, imageSize, &loaded); failed(hr)) {
        return cli::Failure("convert", songPath + " holds no Standard MIDI File that can be played (" + engine::ResultText(hr) + ")");
    }

    win32::ReplacingFile out;
    if (!out.open(outPath, why)) return cli::Failure("convert", "cannot write " + outPath + ": " + why);
    if (imageSize > 0 && std::fwrite(image, 1, imageSize, out.stream()) != imageSize) {
        return cli::Failure("convert", "cannot write " + outPath);
    }
    if (!out.commit(why)) return cli::Failure("convert", "cannot write " + outPath + ": " + why);
    const char* from = song.converted ? "converted from an RCP-family song"
                       : image != song.bytes.data() ? "the data chunk of an RMI file"
                                                     : "the Standard MIDI File as it is";
    std::printf("wrote %s: %zu bytes, %s\n", outPath.c_str(), imageSize, from);
    return 0;
}

const cli::CommandRegistration registration{
    "convert", "convert FILE OUT.mid", "the Standard MIDI File that the player plays for a song file, written to OUT.mid",
    "  For an RCP-family song (.rcp, .r36, .g36, .g18) the converter's image, for an RMI file the Standard\n"
    "  MIDI File inside it, byte for byte, for a Standard MIDI File the file itself. A file the player\n"
    "  could not load is refused. OUT.mid is replaced only when it is written whole, and never when it is\n"
    "  the song file itself (also through a link). Then one line: what was written, and from what.\n",
    &runConvert};

}  // namespace
