// quorvane-cli render FILE OUT.wav: the song offline through the engine and its synthesizer, into a
// 16-bit stereo PCM WAV file, as fast as the synthesizer goes.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dmusic/EngineOptions.h"
#include "platform/dmusic/engine/OfflineRender.h"
#include "platform/dmusic/engine/SongFile.h"
#include "platform/win32/ReplacingFile.h"
#include "platform/win32/Win32.h"
#include "tools/cli/Command.h"
#include "tools/cli/SongImage.h"

namespace {

using namespace dmusic;

// Reads the options, loads the song, and streams the offline render block by block into a WAV file
// that replaces the target only at the end. Option checks come first, then the sound font and the
// song, so a bad command line or an unreadable song is reported before the output is opened. The
// writer puts down a header with zero sizes, converts and counts each block it is handed, and
// rewrites the header once the total is known. Finishing the writer must come before committing
// the file.
int Usage(const std::string& problem) { return cli::UsageError("render", problem); }

// Accepts the text only when strtod consumes all of it, so 48000x is refused. The bounds are
// inclusive, and *out keeps its old value on failure.
bool ParseNumber(const std::string& text, double low, double high, double* out) {
    char* end = nullptr;
    // strtod sets errno on overflow or underflow but never clears it, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is written as a negation so that nan, which strtod accepts, fails it too.
    if (text.empty() || end == nullptr || *end != '\0' || errno != 0 || !(v >= low && v <= high)) return false;
    *out = v;
    return true;
}

// Writes a 16-bit stereo PCM WAV file into a stream; the sizes are filled in when it is finished.
class WavWriter {
public:
    // Borrows the stream without taking ownership. The header written here reserves the 44 bytes
    // that finish() later overwrites.
    bool start(std::FILE* file, unsigned rate) {
        file_ = file;
        rate_ = rate;
        header(0);
        return !std::ferror(file_);
    }
    // Interleaves the two channels, left first, and appends them. It has no result to return, so a
    // failure is kept in failed_ until finish() reports it.
    void write(const float* left, const float* right, std::size_t frames) {
        buffer_.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            buffer_[2 * i] = sample(left[i]);
            buffer_[2 * i + 1] = sample(right[i]);
        }
        // Little-endian on disk, whatever the machine.
        bytes_.resize(buffer_.size() * 2);
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
            const auto v = static_cast<std::uint16_t>(buffer_[i]);
            bytes_[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            bytes_[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) failed_ = true;
        // Counts the bytes meant to be written, even after a short write; failed_ covers that
        // case.
        dataBytes_ += bytes_.size();
    }
    // False when a write failed or the audio does not fit a WAV file; the stream stays open.
    bool finish() {
        if (file_ == nullptr) return false;
        // The RIFF size field holds the data size plus 36 in 32 bits, so the data may be at most
        // 4294967259 bytes.
        bool ok = !failed_ && dataBytes_ <= 0xFFFFFFFFull - 36;
        // The new header has the same length as the first, so rewriting it from offset 0 leaves
        // the samples untouched.
        if (ok) ok = std::fseek(file_, 0, SEEK_SET) == 0;
        if (ok) header(static_cast<std::uint32_t>(dataBytes_));
        ok = ok && !std::ferror(file_);
        // Dropping the stream makes a second finish() return false instead of writing again.
        file_ = nullptr;
        return ok;
    }
    // Lets the caller name this cause separately, since finish() gives the same false for it as
    // for a failed write.
    [[nodiscard]] bool tooLarge() const { return dataBytes_ > 0xFFFFFFFFull - 36; }

private:
    static std::int16_t sample(float x) {
        // Without the clamp, a peak beyond full scale would not fit 16 bits and could wrap to the
        // opposite sign. 1.5 becomes 32767 and -1.5 becomes -32767; -32768 is never produced.
        const float clipped = std::clamp(x, -1.0f, 1.0f);
        return static_cast<std::int16_t>(std::lrint(clipped * 32767.0f));
    }
    void put32(std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        std::fwrite(b, 1, 4, file_);
    }
    void put16(std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        std::fwrite(b, 1, 2, file_);
    }
    // The 36 counts what follows the RIFF size field ahead of the samples: 4 bytes for WAVE, 24
    // for the format chunk, 8 for the data chunk's head. One second at 44100 Hz has 176400 data
    // bytes and a RIFF size of 176436. Write errors are left to the stream's error flag, which
    // start() and finish() check.
    void header(std::uint32_t data) {
        std::fwrite("RIFF", 1, 4, file_);
        put32(36 + data);
        std::fwrite("WAVEfmt ", 1, 8, file_);
        put32(16);
        put16(1);  // PCM
        put16(2);
        put32(rate_);
        // Bytes per second: two channels of two bytes make 4 bytes a frame, the block size given
        // next.
        put32(rate_ * 4);
        put16(4);
        put16(16);
        std::fwrite("data", 1, 4, file_);
        put32(data);
    }

    std::FILE* file_ = nullptr;
    unsigned rate_ = 44100;
    // 64 bits wide, so a total past 4 GB is seen as too large instead of wrapping to a small one.
    std::uint64_t dataBytes_ = 0;
    bool failed_ = false;
    // Kept as members so that their storage is reused from one block to the next.
    std::vector<std::int16_t> buffer_;
    std::vector<std::uint8_t> bytes_;
};

int runRender(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    engine::OfflineRenderOptions options;
    std::string soundFont;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i past it, or gives null at the end of the list. It
        // does not look at the content, so a word starting with a dash is taken as the value too.
        const auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        double number = 0;
        if (a == "--soundfont") {
            const std::string* v = value();
            if (v == nullptr) return Usage("--soundfont needs a file");
            soundFont = *v;
        } else if (a == "--rate") {
            const std::string* v = value();
            // The floor comparison refuses fractions: 44100.5 is in range but is no whole rate.
            if (v == nullptr || !ParseNumber(*v, 8000, 96000, &number) || number != std::floor(number)) {
                return Usage("--rate takes a whole number of hertz from 8000 to 96000");
            }
            options.sampleRate = static_cast<DWORD>(number);
        } else if (a == "--oversample") {
            const std::string* v = value();
            if (v == nullptr || !ParseNumber(*v, 1, 12, &number) || number != std::floor(number)) {
                return Usage("--oversample takes a whole number from 1 to 12");
            }
            options.oversample = static_cast<int>(number);
        } else if (a == "--tail") {
            const std::string* v = value();
            using Tail = engine::OfflineRenderOptions::Tail;
            if (v != nullptr && *v == "auto") {
                options.tail = Tail::Silence;
            } else if (v != nullptr && *v == "voices") {
                options.tail = Tail::Voices;
                // Reference time counts units of 100 ns, so this is 2 seconds.
                options.tailLength = 20'000'000;
            } else if (v != nullptr && ParseNumber(*v, 0, 3600, &number)) {
                options.tail = Tail::Fixed;
                // Seconds to 100 ns units, rounded: 2.5 becomes 25000000.
                options.tailLength = static_cast<REFERENCE_TIME>(std::llround(number * 10'000'000.0));
            } else {
                return Usage("--tail takes seconds from 0 to 3600, auto or voices");
            }
        } else if (a == "--start") {
            const std::string* v = value();
            if (v == nullptr || !ParseNumber(*v, 0, 360000, &number)) return Usage("--start takes seconds from 0 to 360000");
            options.start = number;
        } else if (a == "--no-reverb") {
            options.reverb = false;
        } else if (a == "--chorus") {
            options.chorus = true;
        } else if (a == "--samples-on-demand") {
            options.samplesOnDemand = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return Usage("give one song file and one WAV file");
    // Tested after the loop so that the options may come in either order. Each value can be in its
    // own range and the product still too high: 44100 times 2 is 88200 and passes, times 3 is
    // 132300 and is refused.
    if (options.sampleRate * static_cast<DWORD>(options.oversample) > 96000) {
        return Usage("--rate " + std::to_string(options.sampleRate) + " with --oversample " + std::to_string(options.oversample) +
                     " would run the synthesizer at " + std::to_string(options.sampleRate * static_cast<DWORD>(options.oversample)) +
                     " Hz; it runs at most at 96000 Hz");
    }
    const std::string& songPath = positional[0];
    const std::string& wavPath = positional[1];
    if (!soundFont.empty()) {
        if (!win32::FileExists(soundFont)) return cli::Failure("render", "cannot read the SoundFont " + soundFont + ": no such file");
        // Changes one setting in a copy of the current options, so the others keep their values;
        // it has to be in place before the render.
        EngineOptions engineOptions = GetEngineOptions();
        engineOptions.soundFontSetting = soundFont;
        SetEngineOptions(engineOptions);
    }
    // Must come before the output is opened, since a commit would put the audio in the song's
    // place.
    if (win32::SameFile(songPath, wavPath)) {
        return cli::Failure("render", "will not write the WAV file over the song " + songPath + ": give another name for it");
    }

    engine::SongDataPtr song;
    std::string error;
    if (!cli::LoadSong(songPath, &song, error)) return cli::Failure("render", error);
    // A WAV file holds at most 4 GB of samples (the tail may still run over; that is found at the end).
    options.maxFrames = static_cast<std::size_t>((0xFFFFFFFFull - 36) / 4);
    // The WAV file takes the place of OUT only when it is whole.
    win32::ReplacingFile out;
    if (!out.open(wavPath, error)) return cli::Failure("render", "cannot write " + wavPath + ": " + error);
    WavWriter wav;
    if (!wav.start(out.stream(), options.sampleRate)) return cli::Failure("render", "cannot write " + wavPath);
    const engine::OfflineRenderReport report =
        engine::RenderOffline(song, options, [&wav](const float* l, const float* r, std::size_t n) { wav.write(l, r, n); });
    // This return, like the others before commit(), leaves the output uncommitted.
    if (failed(report.result)) {
        return cli::Failure("render", "cannot render " + songPath + ": " + report.error + " (" + engine::ResultText(report.result) + ")");
    }
    if (wav.tooLarge()) return cli::Failure("render", "cannot write " + wavPath + ": the audio is too long for a WAV file");
    // The short circuit keeps a file whose header could not be completed from being committed.
    // finish() gives no reason of its own, so the message adds one only when error has text.
    if (!wav.finish() || !out.commit(error)) {
        return cli::Failure("render", "cannot write " + wavPath + (error.empty() ? std::string() : ": " + error));
    }
    // Both lengths are divided by the file's rate, not the oversampled one: 88200 frames at 44100
    // Hz print as 2.000.
    std::printf("frames: %zu\nsong_frames: %zu\nseconds: %.3f\nsong_seconds: %.3f\nrate: %u\noversample: %d\nsoundfont: %s\n",
                report.frames, report.songFrames, static_cast<double>(report.frames) / options.sampleRate,
                static_cast<double>(report.songFrames) / options.sampleRate, options.sampleRate, options.oversample,
                report.soundFont.c_str());
    return 0;
}

// The limits in this help repeat the checks in runRender by hand, so a changed range has to be
// changed in both places.
const cli::CommandRegistration registration{
    "render",
    "render FILE OUT.wav [--soundfont F] [--rate R] [--oversample N] [--tail SECONDS] [--start SECONDS] [--no-reverb] [--chorus] "
    "[--samples-on-demand]",
    "the song offline through the engine and its synthesizer into a 16-bit stereo WAV file",
    "  --soundfont F     the SoundFont to play with (else the player's own choice)\n"
    "  --rate R          sample rate of the WAV file, 8000 to 96000 (default 44100)\n"
    "  --oversample N    run the synthesizer at N times the rate and filter down, to place notes finer than\n"
    "                    its 64-frame block (the synthesizer runs at most at 96000 Hz)\n"
    "  --tail SECONDS    audio after the song's end; auto (the default): until the sound has died away (at\n"
    "                    most 10 s); voices: until no note sounds, then 2 s more (as FluidSynth's player)\n"
    "  --start SECONDS   begin that far into the song (at most its end), with the programs, controllers,\n"
    "                    pitch bends, system exclusives and tempo in force there\n"
    "  --no-reverb       without the synthesizer's reverb\n"
    "  --chorus          with the synthesizer's chorus\n"
    "  --samples-on-demand  read SoundFont samples as the song's programs first need them (far less memory\n"
    "                    with a large SoundFont; the audio may differ slightly)\n"
    "  OUT.wav is replaced only when the WAV file is whole. Then key: value lines:\n"
    "    frames        sample frames written\n"
    "    song_frames   frames up to the song's end, without the tail (from --start)\n"
    "    seconds       the length of the WAV file\n"
    "    song_seconds  the song's length (from --start)\n"
    "    rate          the sample rate\n"
    "    oversample    the synthesizer's rate over the sample rate\n"
    "    soundfont     the SoundFont played with\n",
    &runRender};

}  // namespace
