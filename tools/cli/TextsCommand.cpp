// quorvane-cli texts FILE...: the title and copyright bytes the playlist and the player show for each file.

#include <cstdio>
#include <string>
#include <vector>

#include "songtext/SongKinds.h"
#include "songtext/TextsLine.h"
#include "tools/cli/Command.h"
#include "tools/cli/SongImage.h"

namespace {

// The line the player's view of the file gives: an RCP-family song's texts come from its converted image.
// A file that cannot be read still gets its line, beside the reason.
TextsLine LineFor(const std::string& path) {
    cli::SongImage image;
    std::string why;
    if (!cli::ReadSongImage(path, image, why)) {
        // A file that is no song of any kind has the texts the player reads from it (none); a song of the
        // converter's kinds that cannot be converted has none to show.
        if (SongKindOfName(path).image != SongImageSource::Converter) return MakeTextsLine(path);
        TextsLine line = MakeTextsLine(path, nullptr, 0);
        line.error = "cannot read " + path + ": " + why;
        return line;
    }
    if (image.converted) {
        return MakeTextsLine(path, image.bytes.data(), static_cast<std::int32_t>(image.bytes.size()));
    }
    return MakeTextsLine(path);
}

int runTexts(const std::vector<std::string>& args) {
    if (args.empty()) return cli::UsageError("texts", "give one or more song files");
    int status = 0;
    for (const auto& path : args) {
        const TextsLine line = LineFor(path);
        std::fwrite(line.text.data(), 1, line.text.size(), stdout);
        std::fputc('\n', stdout);
        if (!line.error.empty()) status = cli::Failure("texts", line.error);
    }
    return status;
}

const cli::CommandRegistration registration{
    "texts", "texts FILE...", "the title and copyright bytes that the playlist and the player show for each file",
    "  One line per file, four columns separated by tabs. Texts are the song's own bytes, in whatever\n"
    "  encoding it wrote them, in lowercase hexadecimal without separators:\n"
    "    PATH        the file as given\n"
    "    LIST_TITLE  the title the playlist window gives the file when it is added to a list: the first\n"
    "                track name of the file's first track, the no-title text when there is none, empty\n"
    "                when the file is not a Standard MIDI File (an RCP-family song, an RMI file)\n"
    "    TITLE       the title the main window shows when the song is opened, read from the image the\n"
    "                player plays: the file itself, or an RCP-family song's converted image\n"
    "    COPYRIGHT   the copyright the main window shows, from the same image\n"
    "  TITLE and COPYRIGHT are one space and two spaces (20, 2020) when that image is not a Standard MIDI\n"
    "  File, and - when the file cannot be read.\n",
    &runTexts};

}  // namespace
