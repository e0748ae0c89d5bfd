#include "playlist/SongLengthReader.h"

#include <cstdint>

#include "platform/dmusic/loader/SmfReader.h"
#include "platform/win32/FileIntake.h"
#include "songtext/SongKinds.h"

std::optional<double> ReadSongLength(const std::string& path) {
    if (SongKindOfName(path).image != SongImageSource::FileAsIs) return std::nullopt;
    win32::InputFile file;
    std::string why;
    if (!file.Open(path, why)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    if (!file.ReadRest(kLargestSongImage, bytes, why, tooLarge)) return std::nullopt;
    file.Close();
    dmusic::engine::SongDataPtr song;
    dmusic::engine::SmfReadOptions options;
    options.threads = 1;  // in the background: one core is enough, the player may need the others
    if (dmusic::failed(dmusic::engine::ReadSmf(bytes.data(), bytes.size(), &song, options)) || !song) return std::nullopt;
    return dmusic::engine::SongSeconds(*song, song->length);
}

SongLengthReader::SongLengthReader(std::function<void()> ready) : ready_(std::move(ready)) {}

SongLengthReader::~SongLengthReader() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SongLengthReader::Request(EntryId entry, const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{entry, path});
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Run(); });
    } else {
        wake_.notify_one();
    }
}

void SongLengthReader::CancelAll() {
    std::lock_guard lock(mutex_);
    jobs_.clear();
    results_.clear();
}

std::vector<std::pair<EntryId, double>> SongLengthReader::Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(results_, {});
}

void SongLengthReader::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        std::optional<double> length;
        if (const auto found = known_.find(job.path); found != known_.end()) {
            length = found->second;
        } else {
            length = ReadSongLength(job.path);
            known_.emplace(job.path, length);
        }
        lock.lock();
        if (quit_) return;
        if (!length) continue;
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
