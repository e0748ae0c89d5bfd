#pragma once
// The files named on the program's command line ("Open with" passes them there), as the system gives them.

#include <string>
#include <vector>

// Every non-empty argument after the program's name, made absolute against currentFolder. On POSIX the
// bytes are taken as they are, so a name that is no text in the locale's encoding still names its file;
// nothing is checked here: a missing file or one that is no song reaches the open path and its message.
// argv is the one QApplication has already edited, with its own options (-platform...) taken out.
[[nodiscard]] std::vector<std::string> CommandLineSongs(int argc, const char* const* argv,
                                                        const std::string& currentFolder);

// The same for the running program: argv as above on POSIX, the wide command line on Windows (in the
// system's encoding, as every path in the program), against the current folder.  [main]
[[nodiscard]] std::vector<std::string> CommandLineSongs(int argc, const char* const* argv);
