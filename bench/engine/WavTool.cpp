// A helper for the comparison scripts: reads 16-bit PCM WAV files and prints what the scripts compare.
//   bench_engine_wavtool info FILE.wav            frames, rate, seconds, peak
//   bench_engine_wavtool onsets FILE.wav          note onsets from the RMS envelope, in milliseconds
//   bench_engine_wavtool clicks FILE.wav LEVEL    first sample above LEVEL after 20 ms of silence, in
//                                                 milliseconds with sample precision (click tracks)
//   bench_engine_wavtool lag A.wav B.wav          how much later B's note onsets come than A's, per
//                                                 2-second stretch with onsets: the lag (ms) at which the
//                                                 onset strength of their RMS envelopes matches best

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Wav {
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<float> mono;  // the channels' mean, -1 .. 1
};

bool ReadWav(const char* path, Wav& wav) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
               (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(bytes[at] | (bytes[at + 1] << 8)); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return false;
    std::size_t at = 12;
    unsigned bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            wav.channels = u16(body + 2);
            wav.rate = u32(body + 4);
            bits = u16(body + 14);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (bits != 16 || wav.channels == 0) return false;
            // FluidSynth's file writer leaves the size of a stream it did not finish at 0 or too large.
            const std::size_t end = std::min<std::size_t>(bytes.size(), size == 0 ? bytes.size() : body + size);
            const std::size_t frames = (end - body) / (2 * wav.channels);
            wav.mono.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (unsigned c = 0; c < wav.channels; ++c) {
                    sum += static_cast<float>(static_cast<std::int16_t>(u16(body + (i * wav.channels + c) * 2))) / 32768.0f;
                }
                wav.mono[i] = sum / static_cast<float>(wav.channels);
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// Onsets: the envelope (RMS over 2 ms, every 1 ms) rises to at least twice its level 10 ms before and
// above -40 dB of the song's peak envelope; one onset per 20 ms at most.
std::vector<double> Onsets(const Wav& wav) {
    const std::size_t hop = wav.rate / 1000;
    const std::size_t window = 2 * hop;
    std::vector<double> env;
    for (std::size_t start = 0; start + window <= wav.mono.size(); start += hop) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i) sum += static_cast<double>(wav.mono[i]) * wav.mono[i];
        env.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    const double peak = env.empty() ? 0 : *std::max_element(env.begin(), env.end());
    const double floor = peak * 0.01;
    std::vector<double> onsets;
    double last = -1e9;
    for (std::size_t i = 10; i < env.size(); ++i) {
        if (env[i] < floor || env[i] < 2.0 * env[i - 10] + 1e-9 || env[i - 1] >= 2.0 * env[i - 11] + 1e-9) continue;
        if (static_cast<double>(i) - last < 20) continue;
        // Sharpen to the first hop of the rise.
        std::size_t j = i;
        while (j > i - 9 && env[j - 1] > env[i - 10] * 1.5) --j;
        onsets.push_back(static_cast<double>(j));
        last = static_cast<double>(i);
    }
    return onsets;
}

// RMS over 2 ms, every 0.25 ms.
std::vector<double> Envelope(const Wav& wav, std::size_t hop) {
    const std::size_t window = wav.rate / 500;
    std::vector<double> env;
    for (std::size_t start = 0; start + window <= wav.mono.size(); start += hop) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i) sum += static_cast<double>(wav.mono[i]) * wav.mono[i];
        env.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return env;
}

// Onset strength: how much the envelope rose over the last 2 ms, relative to its level.
std::vector<double> Strength(const std::vector<double>& env, std::size_t back) {
    std::vector<double> s(env.size(), 0.0);
    for (std::size_t i = back; i < env.size(); ++i) s[i] = std::max(0.0, std::log((env[i] + 1e-4) / (env[i - back] + 1e-4)));
    return s;
}

std::vector<std::pair<double, double>> Lags(const Wav& a, const Wav& b) {
    const std::size_t hop = std::max<std::size_t>(1, a.rate / 4000);  // 0.25 ms
    const double msPerHop = 1000.0 * static_cast<double>(hop) / a.rate;
    const std::vector<double> sa = Strength(Envelope(a, hop), 8);
    const std::vector<double> sb = Strength(Envelope(b, hop), 8);
    const auto span = static_cast<std::ptrdiff_t>(2000.0 / msPerHop);
    // Near lags only: a rhythm repeats, and a far lag can match a later beat.
    const auto reach = static_cast<std::ptrdiff_t>(12.0 / msPerHop);
    const auto n = static_cast<std::ptrdiff_t>(std::min(sa.size(), sb.size()));
    std::vector<std::pair<double, double>> out;  // (time ms, lag ms)
    for (std::ptrdiff_t start = reach; start + span + reach < n; start += span) {
        double energy = 0;
        double sharpest = 0;
        for (std::ptrdiff_t i = start; i < start + span; ++i) {
            energy += sa[static_cast<std::size_t>(i)];
            sharpest = std::max(sharpest, sa[static_cast<std::size_t>(i)]);
        }
        // No clear onsets here: a release tail or a held chord only wavers.
        if (energy < 5.0 || sharpest < std::log(3.0)) continue;
        std::vector<double> score(static_cast<std::size_t>(2 * reach + 1));
        for (std::ptrdiff_t lag = -reach; lag <= reach; ++lag) {
            double sum = 0;
            for (std::ptrdiff_t i = start; i < start + span; ++i) {
                sum += sa[static_cast<std::size_t>(i)] * sb[static_cast<std::size_t>(i + lag)];
            }
            score[static_cast<std::size_t>(lag + reach)] = sum;
        }
        const auto best = static_cast<std::ptrdiff_t>(std::max_element(score.begin(), score.end()) - score.begin());
        // A stretch whose onsets match about as well at a lag more than 1.5 ms away (a steady rhythm,
        // a held chord) says nothing about the lag.
        double rival = 0;
        for (std::ptrdiff_t k = 0; k < static_cast<std::ptrdiff_t>(score.size()); ++k) {
            if (std::abs(k - best) * msPerHop > 1.5) rival = std::max(rival, score[static_cast<std::size_t>(k)]);
        }
        if (rival >= 0.9 * score[static_cast<std::size_t>(best)]) continue;
        double offset = 0;
        if (best > 0 && best + 1 < static_cast<std::ptrdiff_t>(score.size())) {
            const double l = score[static_cast<std::size_t>(best - 1)];
            const double c = score[static_cast<std::size_t>(best)];
            const double r = score[static_cast<std::size_t>(best + 1)];
            const double d = l - 2 * c + r;
            if (d < 0) offset = 0.5 * (l - r) / d;
        }
        out.emplace_back(static_cast<double>(start) * msPerHop, (static_cast<double>(best - reach) + offset) * msPerHop);
    }
    return out;
}

std::vector<double> Clicks(const Wav& wav, float level) {
    std::vector<double> clicks;
    const std::size_t quiet = wav.rate / 50;  // 20 ms
    std::size_t silent = quiet;
    for (std::size_t i = 0; i < wav.mono.size(); ++i) {
        if (std::fabs(wav.mono[i]) > level) {
            if (silent >= quiet) clicks.push_back(1000.0 * static_cast<double>(i) / wav.rate);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return clicks;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_engine_wavtool info|onsets|clicks|lag FILE.wav [LEVEL | B.wav]\n");
        return 2;
    }
    const std::string command = argv[1];
    if (command == "lag") {
        Wav a;
        Wav b;
        if (argc < 4 || !ReadWav(argv[2], a) || !ReadWav(argv[3], b) || a.rate != b.rate) {
            std::fprintf(stderr, "bench_engine_wavtool lag: give two 16-bit PCM WAV files of one rate\n");
            return 1;
        }
        for (const auto& [at, lag] : Lags(a, b)) std::printf("%.0f %.3f\n", at, lag);
        return 0;
    }
    Wav wav;
    if (!ReadWav(argv[2], wav)) {
        std::fprintf(stderr, "bench_engine_wavtool: %s is not a 16-bit PCM WAV file\n", argv[2]);
        return 1;
    }
    if (command == "info") {
        float peak = 0;
        for (const float s : wav.mono) peak = std::max(peak, std::fabs(s));
        std::printf("frames: %zu\nrate: %u\nseconds: %.4f\npeak: %.5f\n", wav.mono.size(), wav.rate,
                    static_cast<double>(wav.mono.size()) / wav.rate, peak);
    } else if (command == "onsets") {
        for (const double t : Onsets(wav)) std::printf("%.1f\n", t);
    } else if (command == "clicks") {
        const float level = argc > 3 ? std::strtof(argv[3], nullptr) : 0.001f;
        for (const double t : Clicks(wav, level)) std::printf("%.4f\n", t);
    } else {
        std::fprintf(stderr, "bench_engine_wavtool: unknown command %s\n", argv[1]);
        return 2;
    }
    return 0;
}
