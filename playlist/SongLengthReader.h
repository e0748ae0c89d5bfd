#pragma once
// Reads the lengths of the playlist's songs on a thread of its own, so that a long list loads and the
// window stays responsive while the lengths arrive. The main thread asks for entries and takes the
// results; the reader tells it, from its thread, when results wait. Songs of the RCP family wait for the
// main thread, which converts them a few milliseconds at a time.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "playlist/PlaylistModel.h"

// The length in seconds of the song in the file, through its tempo map; nothing for a file that cannot be
// read as a Standard MIDI File (or a RIFF MIDI file), and for a song of the RCP family, whose image only
// the converter library makes.  [any]
[[nodiscard]] std::optional<double> ReadSongLength(const std::string& path);
// The same for a song of the RCP family, through the converter library (which runs on the main thread
// only); nothing when the library is missing or cannot convert the file.  [main]
[[nodiscard]] std::optional<double> ReadConvertedSongLength(const std::string& path);

class SongLengthReader {
public:
    // ready runs on the reader's thread when results begin to wait (not again until they were taken); it
    // must only post to the main thread.
    explicit SongLengthReader(std::function<void()> ready);
    ~SongLengthReader();  // [main] waits for the song being read, drops the rest
    SongLengthReader(const SongLengthReader&) = delete;
    SongLengthReader& operator=(const SongLengthReader&) = delete;

    // Asks for the length of the entry's song; answered in the order asked. A path read before is answered
    // from memory.  [main]
    void Request(EntryId entry, const std::string& path);
    // Drops every request not yet answered (the playlist was cleared).  [main]
    void CancelAll();
    // Songs of the RCP family wait to be converted.  [main]
    [[nodiscard]] bool ConvertedPending() const { return !converted_.empty(); }
    // Converts waiting songs until budget has passed (at least one); their lengths join the results.  [main]
    void ReadConverted(std::chrono::milliseconds budget);
    // The lengths read since the last call; entries whose file could not be read are left out.  [main]
    [[nodiscard]] std::vector<std::pair<EntryId, double>> Take();

private:
    struct Job {
        EntryId entry;
        std::string path;
    };
    void Run();

    std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::pair<EntryId, double>> results_;
    std::unordered_map<std::string, std::optional<double>> known_;  // by path; touched by the thread only
    std::deque<Job> converted_;                                     // main thread only
    std::unordered_map<std::string, std::optional<double>> knownConverted_;  // by path; main thread only
    bool quit_ = false;
    std::thread thread_;  // started by the first request
};
