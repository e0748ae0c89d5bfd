#pragma once
// What kind of file the open command was given, by its extension: a list file, or a song (whose kinds
// are the table of song kinds).

#include <string>

#include "songtext/SongKinds.h"  // ExtractFileExt

// A list file: the extension ".txt", ignoring the case of its letters.
[[nodiscard]] bool IsListFile(const std::string& path);
