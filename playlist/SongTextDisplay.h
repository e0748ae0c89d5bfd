#pragma once
// A song text as the windows show it: the song's own bytes decoded as vcl::SongTextEncodingOf decides,
// and the scanners' fixed stand-ins ("タイトルの記述なし"...) in the interface's language.

#include <QString>

#include <string>

#include "platform/vcl/TextCodec.h"

[[nodiscard]] QString DisplaySongText(const std::string& bytes);  // [main]
// Part of a text (a label's cut caption) read the way the whole text was.
[[nodiscard]] QString DisplaySongText(const std::string& bytes, vcl::SongTextEncoding encoding);  // [main]
