#pragma once
// What kind of file the open command was given, by its extension.

#include <string>

// The extension with its dot ("song.MID" -> ".MID"), or empty when the file name has none. A dot in a
// folder name does not count.
[[nodiscard]] std::string ExtractFileExt(const std::string& path);

// A list file: the extension ".txt", ignoring the case of its letters.
[[nodiscard]] bool IsListFile(const std::string& path);
