/*
 * Swaps the scanners' placeholder texts for translated wording and decodes everything else in the
 * given encoding.
 */
#include "playlist/SongTextDisplay.h"

#include <QCoreApplication>

#include "songtext/SMFText.h"

QString DisplaySongText(const std::string& bytes, vcl::SongTextEncoding encoding) {
    switch (StandInOf(bytes)) {
    case SMFTextStandIn::NoTitleInFile:
        return QCoreApplication::translate("SongText", "タイトルの記述なし");
    case SMFTextStandIn::NoTitleInImage:
        return QCoreApplication::translate("SongText", "タイトルの記述無し");
    case SMFTextStandIn::NoCopyright:
        return QCoreApplication::translate("SongText", "著作権の記述無し");
    case SMFTextStandIn::None:
        break;
    }
    return vcl::DecodeSongText(bytes, encoding);
}

// Judges the encoding from these bytes alone, hence the other overload for pieces.
QString DisplaySongText(const std::string& bytes) { return DisplaySongText(bytes, vcl::SongTextEncodingOf(bytes)); }
