// The synthesizer port's parts on their own: the byte queue that carries long system-exclusive
// messages to the audio side, the oversampling filter of offline rendering, and the bank select rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/dmusic/engine/BankRules.h"
#include "platform/dmusic/engine/ByteQueue.h"
#include "platform/dmusic/engine/Decimator.h"

namespace {

using dmusic::engine::BankChoice;
using dmusic::engine::BankMode;
using dmusic::engine::ByteQueue;
using dmusic::engine::Decimator;

// Checks three parts in isolation, with no audio device or clock. The byte queue is pushed and
// popped by hand, with its free room read after most steps. The decimator is driven in its
// required cycle: ask how many input frames are needed, feed that many, then take the output,
// since what it still needs depends on what it already stores. The bank rules are stateless calls
// checked against tables, from the message that picks a mode, to the bank a mode picks, to the
// bank select value after a reset.
TEST(ByteQueue, HoldsItsCapacityExactlyAndKeepsOrderAcrossTheWrap) {
    ByteQueue queue(8);
    EXPECT_EQ(queue.room(), 8u);
    std::vector<std::uint8_t> in(8);
    std::iota(in.begin(), in.end(), std::uint8_t{1});
    queue.push(in.data(), in.size());
    EXPECT_EQ(queue.room(), 0u) << "a full queue must say so, or a block would overwrite unread bytes";

    // Taking five of the eight leaves 6, 7 and 8 unread at the end of the storage, so the next
    // push must wrap around them.
    std::vector<std::uint8_t> out(5);
    queue.pop(out.data(), 5);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.room(), 5u);

    // These run past the end of the storage and start again at its beginning.
    const std::vector<std::uint8_t> more{9, 10, 11, 12, 13};
    queue.push(more.data(), more.size());
    EXPECT_EQ(queue.room(), 0u);
    // Grows the buffer from five bytes to eight and zeroes it, so values from the first pop cannot
    // make the comparison succeed.
    out.assign(8, 0);
    queue.pop(out.data(), 8);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(queue.room(), 8u) << "an emptied queue has all its room again";
}

TEST(ByteQueue, DroppedBytesFreeTheirRoomAndLeaveTheRestInPlace) {
    ByteQueue queue(4);
    const std::vector<std::uint8_t> in{1, 2, 3, 4};
    queue.push(in.data(), in.size());
    // A null destination discards bytes instead of copying them: 1, 2 and 3 go, and 4 must still
    // be the next byte out.
    queue.pop(nullptr, 3);
    EXPECT_EQ(queue.room(), 3u);
    std::uint8_t last = 0;
    queue.pop(&last, 1);
    EXPECT_EQ(last, 4);
}

// The first output frames of a decimator fed `input` on both channels, taken in pieces as a render
// takes them (so the filter's store is trimmed on the way).
std::vector<float> Decimate(int factor, const std::vector<float>& input, std::size_t outputFrames) {
    constexpr std::size_t kPiece = 500;
    Decimator decimator(factor);
    std::vector<float> left(outputFrames);
    std::vector<float> right(outputFrames);
    std::size_t fed = 0;
    for (std::size_t done = 0; done < outputFrames; done += kPiece) {
        const std::size_t frames = std::min(kPiece, outputFrames - done);
        const std::size_t need = decimator.needed(frames);
        if (fed + need > input.size()) {
            ADD_FAILURE() << "the input is too short";
            return left;
        }
        decimator.feed(input.data() + fed, input.data() + fed, need);
        fed += need;
        decimator.take(left.data() + done, right.data() + done, frames);
    }
    // Both channels were fed the same samples, so even the smallest difference means that the
    // channels do not share the same filtering.
    EXPECT_EQ(left, right);
    return left;
}

// A sine of amplitude 1 that starts at phase zero. The phase is computed from the index rather
// than summed, so no rounding error builds up over a long wave.
std::vector<float> Sine(double cyclesPerFrame, std::size_t frames) {
    std::vector<float> wave(frames);
    for (std::size_t i = 0; i < frames; ++i) wave[i] = static_cast<float>(std::sin(2.0 * M_PI * cyclesPerFrame * static_cast<double>(i)));
    return wave;
}

class DecimatorByFactor : public ::testing::TestWithParam<int> {};

TEST_P(DecimatorByFactor, PassesASteadyLevelUnchanged) {
    const int factor = GetParam();
    const std::vector<float> out = Decimate(factor, std::vector<float>(40000, 0.5f), 2000);
    // The first frames lean on the silence before the start; after the filter's half length they do not.
    for (std::size_t j = 64; j < out.size(); ++j) ASSERT_NEAR(out[j], 0.5f, 1e-4f) << "frame " << j;
}

TEST_P(DecimatorByFactor, KeepsATuneInPlaceAndRemovesWhatWouldFoldBack) {
    const int factor = GetParam();
    // Frequencies in cycles per synthesizer frame; the output's Nyquist is 0.5 / factor.
    const double pass = 0.2037 / factor;  // no whole number of cycles in a trim of the store
    // For factor 2 this is 0.27565 cycles per input frame, or 0.5513 per output frame, which
    // without filtering would appear as 0.4487.
    const double stop = 0.5513 / factor;  // just above it: would fold back below
    const std::vector<float> tune = Decimate(factor, Sine(pass, 60000), 6000);
    // The first 200 output frames are skipped because the filter still reaches into the silence
    // before the start there.
    for (std::size_t j = 200; j < tune.size(); ++j) {
        // No delay: output frame j is synthesizer frame j * factor.
        const double want = std::sin(2.0 * M_PI * pass * static_cast<double>(j) * factor);
        ASSERT_NEAR(tune[j], want, 2e-3) << "frame " << j;
    }
    const std::vector<float> folded = Decimate(factor, Sine(stop, 60000), 6000);
    double energy = 0.0;
    for (std::size_t j = 200; j < folded.size(); ++j) energy += static_cast<double>(folded[j]) * folded[j];
    // The divisor matches the 5800 frames summed above. An unfiltered sine of amplitude 1 would
    // give about 0.707, so the limit of 1e-4 asks for a reduction of roughly 77 dB.
    const double rms = std::sqrt(energy / static_cast<double>(folded.size() - 200));
    EXPECT_LT(rms, 1e-4) << rms << ": a tone above the output's Nyquist frequency must not come through";
}

INSTANTIATE_TEST_SUITE_P(Oversampling, DecimatorByFactor, ::testing::Values(2, 4));

TEST(Decimator, AsksOnlyForTheFramesItStillLacks) {
    Decimator decimator(2);
    // The first request is not assumed to be 200, because the filter may want extra frames before
    // its first output; the feed uses whatever number comes back.
    const std::size_t first = decimator.needed(100);
    std::vector<float> input(first, 0.0f);
    decimator.feed(input.data(), input.data(), first);
    std::vector<float> out(100);
    // One buffer serves as both outputs, since the samples are not looked at here.
    decimator.take(out.data(), out.data(), 100);
    EXPECT_EQ(decimator.needed(100), 200u) << "after the first call, each output frame takes factor frames";
}

struct SystemCase {
    const char* name;
    std::vector<std::uint8_t> body;  // without F0 and F7
    std::optional<BankMode> want;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it, a failing case would be printed as raw bytes instead of its name.
void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }

class SystemMode : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SystemMode, TellsTheFamilyASystemMessageSwitchesTo) {
    const SystemCase& c = GetParam();
    EXPECT_EQ(dmusic::engine::SystemModeOf(c.body.data(), c.body.size()), c.want);
}

// An empty result means that the message switches nothing. Near misses pin down the matching:
// GsResetCutShort is the first seven bytes of GsReset, and the XG cases accept 0x10 and 0x1F as
// second byte but not 0x20. The empty body requires the length to be checked before any byte is
// read.
INSTANTIATE_TEST_SUITE_P(
    BankRules, SystemMode,
    ::testing::Values(
        SystemCase{"GeneralMidiOn", {0x7E, 0x7F, 0x09, 0x01}, BankMode::GM},
        SystemCase{"GeneralMidiOffIsGs", {0x7E, 0x7F, 0x09, 0x02}, BankMode::GS},
        SystemCase{"Gm2On", {0x7E, 0x7F, 0x09, 0x03}, BankMode::GM2},
        SystemCase{"GeneralMidiOtherSubId", {0x7E, 0x7F, 0x09, 0x04}, std::nullopt},
        SystemCase{"GsReset", {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41}, BankMode::GS},
        SystemCase{"GsSystemModeSet", {0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01}, BankMode::GS},
        SystemCase{"GsOtherParameter", {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, 0x0F}, std::nullopt},
        SystemCase{"GsResetCutShort", {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F}, std::nullopt},
        SystemCase{"XgSystemOn", {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}, BankMode::XG},
        SystemCase{"XgAllParameterReset", {0x43, 0x1F, 0x4C, 0x00, 0x00, 0x7F, 0x00}, BankMode::XG},
        SystemCase{"XgDumpRequestIsNoReset", {0x43, 0x20, 0x4C, 0x00, 0x00, 0x7E, 0x00}, std::nullopt},
        SystemCase{"Empty", {}, std::nullopt}));

struct BankCase {
    const char* name;
    BankMode mode;
    std::uint8_t msb;
    std::uint8_t lsb;
    int bank;
    // Has three states: drums, melodic, or empty when the bank choice does not decide. Empty and
    // false compare unequal, so the tests tell them apart.
    std::optional<bool> drums;
};
void PrintTo(const BankCase& c, std::ostream* os) { *os << c.name; }

class ProgramBank : public ::testing::TestWithParam<BankCase> {};

TEST_P(ProgramBank, FollowsTheLastSystemMessage) {
    const BankCase& c = GetParam();
    const BankChoice got = dmusic::engine::ChooseBank(c.mode, c.msb, c.lsb);
    EXPECT_EQ(got.bank, c.bank);
    EXPECT_EQ(got.drums, c.drums);
}

// High and low bytes mostly differ, so reading the wrong one shows: GS turns 8 and 3 into bank 8,
// while XG turns 64 and 2 into bank 2. An XG drum kit drops the low byte, so 127 and 5 give bank
// 0.
INSTANTIATE_TEST_SUITE_P(
    BankRules, ProgramBank,
    ::testing::Values(
        BankCase{"GsTakesTheHighByte", BankMode::GS, 8, 3, 8, std::nullopt},
        BankCase{"GeneralMidiIgnoresBankSelects", BankMode::GM, 8, 3, 0, std::nullopt},
        BankCase{"XgTakesTheLowByte", BankMode::XG, 0, 5, 5, false},
        BankCase{"XgHigh127IsADrumKit", BankMode::XG, 127, 5, 0, true},
        BankCase{"XgHigh126IsADrumKit", BankMode::XG, 126, 0, 0, true},
        BankCase{"XgOtherHighByteIsMelodic", BankMode::XG, 64, 2, 2, false},
        BankCase{"Gm2High120IsDrums", BankMode::GM2, 120, 0, 0, true},
        BankCase{"Gm2High121TakesTheVariation", BankMode::GM2, 121, 2, 2, false},
        BankCase{"Gm2OtherHighByteIsTheCapitalTone", BankMode::GM2, 0, 2, 0, false}));

TEST(BankRules, AResetLeavesTheDrumChannelOnItsFamilysKit) {
    using dmusic::engine::ResetBankMsb;
    // 127 and 120 are the high bytes that ChooseBank reads as drums in these modes, so the drum
    // channel keeps a kit without a new bank select.
    EXPECT_EQ(ResetBankMsb(BankMode::XG, true), 127);
    EXPECT_EQ(ResetBankMsb(BankMode::GM2, true), 120);
    EXPECT_EQ(ResetBankMsb(BankMode::GS, true), 0);
    EXPECT_EQ(ResetBankMsb(BankMode::GM, true), 0);
    // Other channels return to 0 in every mode; under XG and GM2 a drum value here would turn a
    // melodic channel into a kit.
    for (const BankMode mode : {BankMode::GS, BankMode::GM, BankMode::GM2, BankMode::XG}) {
        EXPECT_EQ(ResetBankMsb(mode, false), 0);
    }
}

}  // namespace
