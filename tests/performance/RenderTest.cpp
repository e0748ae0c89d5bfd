// Offline rendering through the synthesizer: notes start in the block that holds their due frame, the
// song's length, and the bank-select rules of the GM, GS and XG system messages.

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/dmusic/EngineOptions.h"
#include "platform/dmusic/MasterVolume.h"
#include "platform/dmusic/engine/OfflineRender.h"
#include "platform/dmusic/engine/SongFile.h"
#include "platform/dmusic/engine/SynthPort.h"
#include "platform/dmusic/loader/SongPosition.h"
#include "tests/support/Corpus.h"
#include "platform/win32/Win32.h"
#include "tests/performance/EngineHarness.h"

namespace perftest {
namespace {

bool HaveSoundFont() {
    for (const std::string& path : SoundFontCandidates()) {
        if (win32::FileExists(path)) return true;
    }
    return false;
}

struct Audio {
    std::vector<float> left;
    std::vector<float> right;
    OfflineRenderReport report;
};

Audio Render(const SongDataPtr& song, OfflineRenderOptions options) {
    Audio a;
    a.report = RenderOffline(song, options, [&a](const float* l, const float* r, std::size_t n) {
        a.left.insert(a.left.end(), l, l + n);
        a.right.insert(a.right.end(), r, r + n);
    });
    return a;
}

OfflineRenderOptions Dry(DWORD rate = 44100) {
    OfflineRenderOptions o;
    o.sampleRate = rate;
    o.reverb = false;
    o.chorus = false;
    o.tail = OfflineRenderOptions::Tail::Fixed;
    o.tailLength = 0;
    return o;
}

// The first frame at or after `from` whose sample is not silence.
std::size_t FirstSound(const std::vector<float>& x, std::size_t from, float threshold = 1e-7f) {
    for (std::size_t i = from; i < x.size(); ++i) {
        if (std::fabs(x[i]) > threshold) return i;
    }
    return x.size();
}

class Rendering : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
        // The small General MIDI SoundFont loads in a fraction of the time of the usual large one.
        if (win32::FileExists(kSmallFont) && std::getenv("QUORVANE_SOUNDFONT") == nullptr) {
            saved_ = GetEngineOptions();
            EngineOptions small = saved_;
            small.soundFontSetting = kSmallFont;
            SetEngineOptions(small);
        }
    }
    void TearDown() override { SetEngineOptions(saved_); }

    static constexpr const char* kSmallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    EngineOptions saved_ = GetEngineOptions();
};

TEST_F(Rendering, AnUnreadableSoundFontIsReportedAndTheNextOneUsed) {
    const std::string bad = ::testing::TempDir() + "not-a-soundfont.sf2";
    {
        std::FILE* f = std::fopen(bad.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is text", f);
        std::fclose(f);
    }
    EngineOptions options = GetEngineOptions();
    options.soundFontSetting = bad;
    SetEngineOptions(options);
    win32::DebugOutputCapture debug;
    const Audio a = Render(SongBuilder{}.note(0, 0, 60, 100, 100).build(), Dry());
    EXPECT_EQ(a.report.result, S_OK);
    EXPECT_NE(a.report.soundFont, bad);
    bool reported = false;
    for (const std::string& w : debug.writes()) reported = reported || w.find(bad) != std::string::npos;
    EXPECT_TRUE(reported);
    std::remove(bad.c_str());
}

TEST_F(Rendering, EachNoteStartsInTheBlockOfItsDueFrame) {
    // Notes at due times that fall at odd places inside blocks, at two rates.
    for (const DWORD rate : {44100u, 48000u}) {
        SongBuilder song;
        song.tempo(0, 500000).length(768 * 12);
        const std::vector<MUSIC_TIME> starts = {0, 777, 1601, 2399, 3001, 3841, 5000, 6143};
        // All sound off after each note, so the next one starts out of silence.
        for (const MUSIC_TIME t : starts) song.note(t, 0, 72, 120, 200).control(t + 200, 0, 120, 0);
        const Audio a = Render(song.build(), Dry(rate));
        ASSERT_EQ(a.report.result, S_OK) << a.report.error;
        std::size_t from = 0;
        for (const MUSIC_TIME t : starts) {
            const REFERENCE_TIME due = ExactTime({{0, 500000}}, t);
            const auto dueFrame = static_cast<std::size_t>(due * rate / kSecond);
            const std::size_t block = dueFrame / 64 * 64;
            const std::size_t onset = FirstSound(a.left, from);
            EXPECT_GE(onset, block) << "note at " << t << ", rate " << rate;
            EXPECT_LT(onset, block + 64) << "note at " << t << ", rate " << rate;
            from = static_cast<std::size_t>(ExactTime({{0, 500000}}, t + 200) * rate / kSecond) + 128;
        }
    }
}

TEST_F(Rendering, TheSongIsRenderedToItsEndAndTheTailFollows) {
    const SongDataPtr song = SongBuilder{}.note(0, 0, 60, 100, 768).length(768 * 4).build();  // 2 s
    Audio exact = Render(song, Dry());
    ASSERT_EQ(exact.report.result, S_OK);
    EXPECT_EQ(exact.report.songFrames, 88200u);
    EXPECT_EQ(exact.left.size(), 88200u);
    EXPECT_FALSE(exact.report.soundFont.empty());

    OfflineRenderOptions withTail = Dry();
    withTail.reverb = true;
    withTail.tail = OfflineRenderOptions::Tail::Silence;
    const Audio tailed = Render(song, withTail);
    ASSERT_EQ(tailed.report.result, S_OK);
    EXPECT_GT(tailed.left.size(), 88200u);
    EXPECT_LE(tailed.left.size(), 88200u + 10u * 44100u + 4096u);
    // It ends in silence.
    for (std::size_t i = tailed.left.size() - 441; i < tailed.left.size(); ++i) EXPECT_LT(std::fabs(tailed.left[i]), 1e-4f);

    // Until the voices end, then half a second: a note ending at the song's end releases past it.
    OfflineRenderOptions voices = Dry();
    voices.tail = OfflineRenderOptions::Tail::Voices;
    voices.tailLength = 5'000'000;
    const Audio released = Render(SongBuilder{}.program(0, 0, 48).note(0, 0, 60, 100, 768 * 4).build(), voices);
    ASSERT_EQ(released.report.result, S_OK);
    EXPECT_GT(released.left.size(), 88200u + 22050u);
    EXPECT_EQ(released.left.size() % 64, 88200u % 64);  // it stops at a block's end
}

// The root mean square of frames [from, to) of the left channel.
double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// The master volume message scales the synthesizer's level from its due time on, times the player's
// volume: an organ chord held for two seconds, the volume changed after one, against the same chord at
// full volume.
TEST_F(Rendering, TheMasterVolumeMessageScalesTheLevelFromItsDueTime) {
    struct Case { int first; int second; int player; };
    const auto chord = [](SongBuilder& song) {
        song.tempo(0, 500000).program(0, 0, 19);
        for (const int key : {60, 64, 67}) song.note(0, 0, key, 100, 768 * 4);
        song.length(768 * 4);
    };
    SongBuilder full;
    chord(full);
    const Audio reference = Render(full.build(), Dry());
    ASSERT_EQ(reference.report.result, S_OK) << reference.report.error;
    constexpr std::size_t kSecondFrames = 44100;
    // Each second without its first and last tenth (the attack and the change).
    const auto firstHalf = [](const Audio& a) { return Rms(a.left, kSecondFrames / 10, kSecondFrames * 9 / 10); };
    const auto secondHalf = [](const Audio& a) { return Rms(a.left, kSecondFrames * 11 / 10, kSecondFrames * 19 / 10); };
    ASSERT_GT(firstHalf(reference), 0.01) << "the chord made no sound";
    for (const Case c : {Case{100, 50, 100}, Case{50, 100, 100}, Case{25, 0, 100}, Case{0, 75, 100},
                         Case{100, 100, 30}, Case{50, 100, 50}, Case{100, 0, 60}}) {
        SongBuilder song;
        chord(song);
        const auto first = MasterVolumeMessage(c.first);
        const auto second = MasterVolumeMessage(c.second);
        song.sysex(0, {first.begin(), first.end()}).sysex(768 * 2, {second.begin(), second.end()});
        OfflineRenderOptions options = Dry();
        options.volume = c.player;
        const Audio a = Render(song.build(), options);
        ASSERT_EQ(a.report.result, S_OK) << a.report.error;
        const std::string what = std::to_string(c.first) + " then " + std::to_string(c.second) + " at " + std::to_string(c.player);
        EXPECT_NEAR(firstHalf(a) / firstHalf(reference), c.first * c.player / 10000.0, 0.02) << what;
        EXPECT_NEAR(secondHalf(a) / secondHalf(reference), c.second * c.player / 10000.0, 0.02) << what;
    }
    // The player's volume alone, on a song that sends none.
    OfflineRenderOptions quiet = Dry();
    quiet.volume = 40;
    const Audio a = Render(full.build(), quiet);
    EXPECT_NEAR(firstHalf(a) / firstHalf(reference), 0.40, 0.02);
}

// From a point inside the song the song's earlier master volume is chased, and still scaled by the
// player's volume: a chord struck at 1 s, a render from there.
TEST_F(Rendering, AChasedMasterVolumeIsScaledByThePlayersVolume) {
    struct Case { int song; int player; };
    const auto build = [](std::optional<int> songVolume) {
        SongBuilder song;
        song.tempo(0, 500000).program(0, 0, 19);
        if (songVolume) {
            const auto m = MasterVolumeMessage(*songVolume);
            song.sysex(0, {m.begin(), m.end()});
        }
        for (const int key : {60, 64, 67}) song.note(768 * 2, 0, key, 100, 768 * 2);
        song.length(768 * 4);
        return song.build();
    };
    OfflineRenderOptions fromOne = Dry();
    fromOne.start = 1;
    const Audio reference = Render(build(std::nullopt), fromOne);
    ASSERT_EQ(reference.report.result, S_OK) << reference.report.error;
    const auto level = [](const Audio& a) { return Rms(a.left, 44100 / 10, 44100 * 9 / 10); };
    ASSERT_GT(level(reference), 0.01) << "the chord made no sound";
    for (const Case c : {Case{100, 30}, Case{50, 50}, Case{100, 100}, Case{20, 100}}) {
        OfflineRenderOptions options = fromOne;
        options.volume = c.player;
        const Audio a = Render(build(c.song), options);
        ASSERT_EQ(a.report.result, S_OK) << a.report.error;
        EXPECT_NEAR(level(a) / level(reference), c.song * c.player / 10000.0, 0.02) << c.song << " at " << c.player;
    }
}

// A render from 10 s into a real song sounds as the whole render does from 10 s on, once the notes struck
// before that point have died away: programs, volumes, pans and bends there were chased. At 32000 Hz 10 s
// is a whole number of the synthesizer's blocks, so every later note starts in the same block in both.
TEST_F(Rendering, ARenderFromInsideTheSongSoundsAsTheWholeRenderFromThere) {
    const std::string path = (testsupport::CorpusDir() / "debian/openttd-openmsx/city_blues_redfarn.mid").string();
    if (!win32::FileExists(path)) GTEST_SKIP() << path << " is not here";
    SongDataPtr song;
    std::string error;
    ASSERT_EQ(LoadSongFile(path, &song, &error), S_OK) << error;
    constexpr DWORD kRate = 32000;
    const Audio whole = Render(song, Dry(kRate));
    OfflineRenderOptions fromTen = Dry(kRate);
    fromTen.start = 10;
    const Audio part = Render(song, fromTen);
    ASSERT_EQ(part.report.result, S_OK) << part.report.error;
    const MUSIC_TIME start = SongTimeAtSeconds(*song, 10);
    ASSERT_EQ(SongReferenceAt(*song, start), 10 * kSecond) << "10 s falls on a tick of this song";
    const std::size_t offset = 10 * kRate;
    ASSERT_EQ(part.left.size(), whole.left.size() - offset);

    // Where the notes struck before 10 s have ended, and a second of release after that.
    MUSIC_TIME lastEnd = start;
    for (const SongEvent& e : song->events) {
        if (e.time >= start) break;
        if (e.kind == EventKind::Note) lastEnd = std::max(lastEnd, e.time + e.duration);
    }
    const auto from = static_cast<std::size_t>((SongReferenceAt(*song, lastEnd) - 10 * kSecond + kSecond) * kRate / kSecond);
    ASSERT_LT(from + 10 * kRate, part.left.size()) << "the song goes on long enough after that";
    // Window by window (0.1 s), the difference is far below the sound: almost everywhere below a thousandth
    // of it, nowhere above 5 % (a few windows differ by about 2 %: the synthesizer's voices are not summed
    // in the same order). Unchased, most windows differ by more than the sound itself.
    double worst = 0;
    double sound = 0;
    std::size_t windows = 0;
    std::size_t alike = 0;
    constexpr std::size_t kWindow = kRate / 10;
    for (std::size_t w = from; w + kWindow <= part.left.size(); w += kWindow) {
        double diff = 0;
        double level = 0;
        for (std::size_t i = w; i < w + kWindow; ++i) {
            for (const auto* channel : {&whole.left, &whole.right}) {
                const auto& other = channel == &whole.left ? part.left : part.right;
                const double a = (*channel)[offset + i];
                diff += (a - other[i]) * (a - other[i]);
                level += a * a;
            }
        }
        sound = std::max(sound, level);
        if (level <= 1e-6) continue;
        const double relative = std::sqrt(diff / level);
        worst = std::max(worst, relative);
        ++windows;
        if (relative < 1e-3) ++alike;
    }
    EXPECT_GT(sound, 1.0) << "the compared stretch is not silent";
    EXPECT_LT(worst, 0.05) << "the worst window's difference, relative to its sound";
    EXPECT_GE(alike * 10, windows * 9) << alike << " of " << windows << " windows alike";
}

// With the large General MIDI SoundFont, where reading samples on demand saves most, the audio is that of
// samples read up front: the same length, every note in the same place, the samples equal but for
// rounding (FluidSynth keeps a sample read on demand a little differently: at most one step of 16 bits,
// in about one sample of 50,000). With TimGM6mb the difference is audible, which is why it is not the
// default.
TEST_F(Rendering, SamplesReadOnDemandSoundAsSamplesReadUpFront) {
    constexpr const char* kLargeFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!win32::FileExists(kLargeFont)) GTEST_SKIP() << "FluidR3_GM.sf2 is not installed (package fluid-soundfont-gm)";
    EngineOptions large = GetEngineOptions();
    large.soundFontSetting = kLargeFont;
    SetEngineOptions(large);
    SongBuilder song;
    song.program(0, 0, 0).program(0, 1, 40).program(0, 2, 73);
    for (int i = 0; i < 24; ++i) {
        song.note(i * 192, i % 3, 48 + (i * 5) % 36, 70 + i, 300).note(i * 192 + 96, 9, 35 + i % 12, 100, 50);
        // A program first used mid-song: its samples are read only then.
        if (i == 12) song.program(i * 192, 1, 56);
    }
    const SongDataPtr built = song.length(24 * 192 + 768).build();
    OfflineRenderOptions upFront = Dry();
    upFront.reverb = true;
    upFront.samplesOnDemand = false;
    OfflineRenderOptions onDemand = upFront;
    onDemand.samplesOnDemand = true;
    const Audio a = Render(built, upFront);
    const Audio b = Render(built, onDemand);
    ASSERT_EQ(a.report.result, S_OK) << a.report.error;
    ASSERT_EQ(b.report.result, S_OK) << b.report.error;
    ASSERT_EQ(a.left.size(), b.left.size());
    float peak = 0.0f;
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.left.size(); ++i) {
        peak = std::max(peak, std::fabs(a.left[i]));
        worst = std::max({worst, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    }
    EXPECT_GT(peak, 0.05f) << "the song made no sound";
    std::size_t first = 0;
    while (first < a.left.size() && std::fabs(a.left[first] - b.left[first]) < 1e-4f) ++first;
    EXPECT_LT(worst, 5e-4f) << "largest difference of a sample; first at frame " << first << " of " << a.left.size();
}

TEST_F(Rendering, OversamplingPlacesNotesFinerThanABlock) {
    // At twice the rate a block is 32 output frames long.
    const SongDataPtr song = SongBuilder{}.note(1601, 0, 72, 120, 200).length(768 * 4).build();
    OfflineRenderOptions o = Dry(22050);
    o.oversample = 2;
    const Audio a = Render(song, o);
    ASSERT_EQ(a.report.result, S_OK) << a.report.error;
    const REFERENCE_TIME due = ExactTime({{0, 500000}}, 1601);
    const auto dueFrame = static_cast<std::size_t>(due * 44100 / kSecond) / 2;  // in output frames
    const std::size_t block = dueFrame / 32 * 32;
    // The filter rings a little before a sharp start: look for a clear level.
    const std::size_t onset = FirstSound(a.left, 0, 1e-3f);
    EXPECT_GE(onset + 4, block);
    EXPECT_LT(onset, block + 32 + 4);

    OfflineRenderOptions tooFast = Dry(48000);
    tooFast.oversample = 4;
    EXPECT_EQ(Render(song, tooFast).report.result, E_INVALIDARG);
}

struct BankCase {
    const char* name;
    std::vector<std::uint8_t> reset;  // a system message first, or none
    int msb;
    int lsb;
    bool sameAsDrums;  // else the same as the plain piano
};

class BankSelects : public Rendering, public ::testing::WithParamInterface<BankCase> {};

// A note on channel 1 after the bank select sounds like the same note on the drum channel, or like
// the piano of bank 0, as the system in force reads the bank.
TEST_P(BankSelects, TheSystemMessageDecidesHowBanksAreRead) {
    const BankCase& c = GetParam();
    const auto render = [&c](int channel, bool selectBank) {
        SongBuilder song;
        if (!c.reset.empty()) song.sysex(0, c.reset);
        if (selectBank) song.control(10, channel, 0, c.msb).control(10, channel, 32, c.lsb);
        song.program(20, channel, 0).note(100, channel, 38, 110, 400).length(1536);
        return Render(song.build(), Dry()).left;
    };
    const auto selected = render(0, true);
    const auto drums = render(9, false);
    const auto piano = render(0, false);
    ASSERT_NE(drums, piano);
    if (c.sameAsDrums) {
        EXPECT_EQ(selected, drums);
    } else {
        EXPECT_EQ(selected, piano);
    }
}

const std::vector<std::uint8_t> kGmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const std::vector<std::uint8_t> kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const std::vector<std::uint8_t> kXgOn = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
const std::vector<std::uint8_t> kGm2On = {0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7};

INSTANTIATE_TEST_SUITE_P(Rendering, BankSelects, ::testing::Values(
    BankCase{"XgDrumKit", kXgOn, 127, 0, true},
    BankCase{"Gm2DrumKit", kGm2On, 120, 0, true},
    BankCase{"GmIgnoresBankSelects", kGmOn, 127, 0, false},
    BankCase{"GsHighByteIsAMelodicBank", kGsReset, 0, 5, false},
    BankCase{"GsAfterGmReadsBanksAgain", kGsReset, 0, 0, false},
    BankCase{"XgMelodicBankZero", kXgOn, 0, 0, false}),
    [](const ::testing::TestParamInfo<BankCase>& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace perftest
