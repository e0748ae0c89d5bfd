// Where a JACK server's frames fall on the reference clock: from cycle times that wander and are read
// late now and then, from frames that run slower or faster than the clock, and after a jump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "platform/dmusic/engine/JackFrameClock.h"

namespace perftest {
namespace {

using dmusic::REFERENCE_TIME;
using dmusic::engine::JackFrameClock;

constexpr REFERENCE_TIME kUs = 10;
constexpr REFERENCE_TIME kMs = 10'000;
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kPeriod = 256;
constexpr REFERENCE_TIME kTrueOrigin = 1'000 * kMs;

// Where frame f really is: at origin + f / rate * (1 + ppm).
REFERENCE_TIME Played(std::uint64_t f, double ppm = 0, REFERENCE_TIME origin = kTrueOrigin) {
    return origin + static_cast<REFERENCE_TIME>(static_cast<double>(f) * 1e7 / kRate * (1.0 + ppm * 1e-6));
}

// The server's filtered cycle times wander by up to 30 us either way, and one read in a hundred comes
// 0.5 ms late: the frames in use never move, so a click track keeps its grid in frames exactly.
TEST(JackFrameClock, CycleTimesThatWanderOrAreReadLateDoNotMoveTheFrames) {
    JackFrameClock clock;
    std::mt19937 random(11);
    std::uniform_int_distribution<REFERENCE_TIME> wander(-30 * kUs, 30 * kUs);
    std::uniform_int_distribution<int> percent(0, 99);
    REFERENCE_TIME first = 0;
    REFERENCE_TIME lowest = INT64_MAX;
    REFERENCE_TIME highest = INT64_MIN;
    for (std::uint64_t n = 0; n < 60 * kRate / kPeriod; ++n) {
        const std::uint64_t f = n * kPeriod;
        const REFERENCE_TIME late = percent(random) == 0 ? 500 * kUs : 0;
        clock.observe(Played(f) + wander(random) + late, f, kPeriod, kRate);
        if (n == 0) first = clock.origin();
        lowest = std::min(lowest, clock.origin());
        highest = std::max(highest, clock.origin());
    }
    EXPECT_EQ(lowest, first);
    EXPECT_EQ(highest, first);
    EXPECT_LE(std::abs(first - kTrueOrigin), 30 * kUs);
}

// Frames slower or faster than the clock by 150 ppm: followed within half a millisecond (the tolerance
// and the average's lag), never by a step of a frame or more.
TEST(JackFrameClock, FollowsFramesThatRunSlowOrFastSmoothly) {
    for (const double ppm : {150.0, -150.0}) {
        SCOPED_TRACE(ppm);
        JackFrameClock clock;
        REFERENCE_TIME worst = 0;
        REFERENCE_TIME biggestStep = 0;
        REFERENCE_TIME before = 0;
        for (std::uint64_t n = 0; n < 60 * kRate / kPeriod; ++n) {
            const std::uint64_t f = n * kPeriod;
            clock.observe(Played(f, ppm), f, kPeriod, kRate);
            const REFERENCE_TIME error = Played(f, ppm) - (clock.origin() + static_cast<REFERENCE_TIME>(f * 10'000'000 / kRate));
            worst = std::max(worst, std::abs(error));
            if (n > 0) biggestStep = std::max(biggestStep, std::abs(clock.origin() - before));
            before = clock.origin();
        }
        EXPECT_LE(worst, kMs / 2) << "the frames were left behind";
        EXPECT_LT(biggestStep, 10'000'000 / kRate) << "the frames moved by a step";
    }
}

// A dropout or a restarted count moves the cycles by 50 ms: the frames follow in the next cycle.
TEST(JackFrameClock, FollowsAJumpAtOnce) {
    for (const REFERENCE_TIME jump : {50 * kMs, -50 * kMs}) {
        SCOPED_TRACE(jump);
        JackFrameClock clock;
        for (std::uint64_t n = 0; n < 100; ++n) clock.observe(Played(n * kPeriod), n * kPeriod, kPeriod, kRate);
        const std::uint64_t f = 100 * kPeriod;
        clock.observe(Played(f, 0, kTrueOrigin + jump), f, kPeriod, kRate);
        EXPECT_EQ(clock.origin(), kTrueOrigin + jump);
        EXPECT_EQ(clock.frameAt(kTrueOrigin + jump + 10'000'000, kRate), kRate);
    }
}

TEST(JackFrameClock, ATimeIsTheNearestFrameAndNoneBeforeTheFirst) {
    JackFrameClock clock;
    clock.observe(kTrueOrigin, 0, kPeriod, kRate);
    EXPECT_EQ(clock.frameAt(kTrueOrigin - kMs, kRate), 0u);
    EXPECT_EQ(clock.frameAt(kTrueOrigin + 208, kRate), 1u);  // 0.998 frames
    EXPECT_EQ(clock.frameAt(kTrueOrigin + 10'000'000, kRate), kRate);
}

}  // namespace
}  // namespace perftest
