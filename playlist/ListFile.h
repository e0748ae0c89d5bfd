#pragma once
// List files: plain text, two lines per playlist entry (path, then title), CR LF after every line.
// No header, no count, no quoting. The bytes of paths and titles pass through unconverted.
// Nothing here is tied to a thread and nothing is kept between calls; the file operations block on
// the disk, so they are for the user-interface thread, never for the engine's real-time threads.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {
class FileSystem;
}

namespace listfile {

struct ListEntry {
    std::string path;
    std::string title;
    friend bool operator==(const ListEntry&, const ListEntry&) = default;
};

// The lines of a list file's bytes. The text ends at the first NUL byte. A line ends at CR LF, at a lone
// LF or at a lone CR; a line end at the very end does not start another line; a last line without a
// line end still counts; an empty line is a line; no bytes give no lines.
[[nodiscard]] std::vector<std::string> SplitLines(std::string_view bytes);

// Takes the lines in pairs from the top, path then title. A path that names no existing file is skipped
// with its title line; a last path without a title line gives no entry and ends the pairing.
// pairDone runs after every pair with the entry it gave, or with nullptr when the pair was skipped;
// when it answers false the pairing stops there.
void PairLines(const std::vector<std::string>& lines, const std::function<bool(const std::string&)>& fileExists,
               const std::function<bool(const ListEntry*)>& pairDone);

// The bytes of a list file holding these entries in order: path CR LF title CR LF for each one.
// A CR or LF byte inside a path or title is written as a space: written as it is, it would split the
// line in two and shift the pairing of every later entry when the file is read back.
[[nodiscard]] std::string ListFileBytes(const std::vector<ListEntry>& entries);

// The whole content of a file. Throws vcl::EFOpenError when it cannot be opened or read, also for
// anything that is not a regular file (a folder, a pipe), so a read never waits for a writer.
[[nodiscard]] std::string ReadFileBytes(const std::string& path);

// Replaces the content of path with bytes, or creates the file. The bytes go to a new file in the
// target's folder, flushed to the disk, which is then renamed over the target (and the folder flushed),
// so a save that fails, is cut off or is followed by a crash leaves either the old file or the new one.
// A symbolic link stays a link: the file it points at is replaced. An existing file's permissions are
// kept, and a file that may not be written is not replaced. Throws vcl::EFCreateError when the file
// cannot be written; the target is then untouched and the temporary file removed. After the rename,
// the temporary files that interrupted saves of the same list left beside it (unchanged for ten
// minutes) are removed; no other file is.
void WriteFileReplacing(const std::string& path, std::string_view bytes);
// The same through the given file operations (a test's that fail a chosen step).
void WriteFileReplacing(const std::string& path, std::string_view bytes, win32::FileSystem& files);

// The extension of a file name: from the last '.' after the last folder separator, the dot included;
// empty when there is none ("list.TXT" gives ".TXT", ".txt" gives ".txt").
[[nodiscard]] std::string FileExtension(const std::string& path);

// True when a file name's extension is ".txt" in any letter case.
[[nodiscard]] bool HasListFileExtension(const std::string& path);

}  // namespace listfile
