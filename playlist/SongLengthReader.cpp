/*
 * Measures songs by parsing their MIDI image and turning the song's length into seconds, along two
 * routes. Request sorts jobs by the kind their name gives: converter songs queue for ReadConverted
 * on the caller's thread, the rest go to Run on the worker. Both routes remember outcomes by path,
 * failures included, and append to results_, which Take empties. The mutex guards jobs_, results_
 * and quit_; the two caches and converted_ each stay on one thread and go unlocked.
 */
#include "playlist/SongLengthReader.h"

#include <cstdint>

#include "platform/dmusic/loader/SmfReader.h"
#include "platform/win32/FileIntake.h"
#include "songtext/RCPCV.h"
#include "songtext/SongKinds.h"

namespace {

std::optional<double> LengthOfImage(const std::uint8_t* data, std::size_t size) {
    dmusic::engine::SongDataPtr song;
    dmusic::engine::SmfReadOptions options;
    options.threads = 1;  // in the background: one core is enough, the player may need the others
    if (dmusic::failed(dmusic::engine::ReadSmf(data, size, &song, options)) || !song) return std::nullopt;
    return dmusic::engine::SongSeconds(*song, song->length);
}

}  // namespace

std::optional<double> ReadSongLength(const std::string& path) {
    if (SongKindOfName(path).image != SongImageSource::FileAsIs) return std::nullopt;
    win32::InputFile file;
    std::string why;
    if (!file.Open(path, why)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    if (!file.ReadRest(kLargestSongImage, bytes, why, tooLarge)) return std::nullopt;
    file.Close();
    return LengthOfImage(bytes.data(), bytes.size());
}

std::optional<double> ReadConvertedSongLength(const std::string& path) {
    // What would stop the converter for good (a FIFO, a device) is not given to it.
    win32::InputFile file;
    std::string why;
    if (!file.Open(path, why)) return std::nullopt;
    file.Close();
    // Stays in scope until the image is measured, because GetSMF hands out a bare pointer.
    RCPCV converter(path);
    const std::uint8_t* image = converter.GetSMF();
    const std::int32_t length = converter.GetSMFLength();
    if (image == nullptr || length <= 0) return std::nullopt;
    return LengthOfImage(image, static_cast<std::size_t>(length));
}

SongLengthReader::SongLengthReader(std::function<void()> ready) : ready_(std::move(ready)) {}

SongLengthReader::~SongLengthReader() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // Not joinable when no request ever started the thread.
    if (thread_.joinable()) thread_.join();
}

void SongLengthReader::Request(EntryId entry, const std::string& path) {
    if (SongKindOfName(path).image == SongImageSource::Converter) {
        converted_.push_back(Job{entry, path});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{entry, path});
    }
    // The job is queued before the thread starts, so Run's first wait finds it without a notify.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Run(); });
    } else {
        wake_.notify_one();
    }
}

void SongLengthReader::CancelAll() {
    converted_.clear();
    std::lock_guard lock(mutex_);
    jobs_.clear();
    results_.clear();
}

void SongLengthReader::ReadConverted(std::chrono::milliseconds budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    std::vector<std::pair<EntryId, double>> read;
    // The budget is checked only between songs: even a zero budget converts one, and a slow song
    // overruns it.
    do {
        if (converted_.empty()) break;
        const Job job = std::move(converted_.front());
        converted_.pop_front();
        auto found = knownConverted_.find(job.path);
        if (found == knownConverted_.end()) found = knownConverted_.emplace(job.path, ReadConvertedSongLength(job.path)).first;
        if (found->second) read.emplace_back(job.entry, *found->second);
    } while (std::chrono::steady_clock::now() < until);
    // Locked only after converting, so the worker is not held up. ready_ is not called here, and
    // Run stays silent while results_ is non-empty, so the caller must follow with Take.
    std::lock_guard lock(mutex_);
    results_.insert(results_.end(), read.begin(), read.end());
}

std::vector<std::pair<EntryId, double>> SongLengthReader::Take() {
    std::lock_guard lock(mutex_);
    // Leaving results_ empty is what lets Run call ready_ again.
    return std::exchange(results_, {});
}

void SongLengthReader::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Reading happens unlocked, so Request and Take never wait for the disk.
        lock.unlock();
        std::optional<double> length;
        if (const auto found = known_.find(job.path); found != known_.end()) {
            length = found->second;
        } else {
            length = ReadSongLength(job.path);
            known_.emplace(job.path, length);
        }
        lock.lock();
        // quit_ may have been set during the read; the length is then dropped.
        if (quit_) return;
        if (!length) continue;
        // Only the step from empty to non-empty is announced: three lengths finished before a Take
        // cause one call.
        const bool first = results_.empty();
        results_.emplace_back(job.entry, *length);
        if (first && ready_) {
            // Told without the lock: the main thread takes the results under it.
            lock.unlock();
            ready_();
            lock.lock();
        }
    }
}
