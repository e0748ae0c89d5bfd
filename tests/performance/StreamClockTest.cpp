// Where the audio stream's frames fall on the reference clock, from callbacks that come late by
// varying amounts, from a clock that drifts, after dropouts, and from a server's cycle times seen late.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "platform/dmusic/engine/StreamClock.h"

namespace perftest {
namespace {

using dmusic::REFERENCE_TIME;
using dmusic::engine::StreamClock;

constexpr REFERENCE_TIME kMs = 10'000;
constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kPeriod = 256;                       // frames per callback
constexpr REFERENCE_TIME kPeriodUnits = kPeriod * 10'000'000 / kRate;
constexpr REFERENCE_TIME kTrueOrigin = 1'000 * kMs;

// Callback n's first frame as the stream really plays it: frame f at origin + f / rate * (1 + ppm).
REFERENCE_TIME Played(std::uint64_t frames, double ppm = 0) {
    return kTrueOrigin + static_cast<REFERENCE_TIME>(static_cast<double>(frames) * 1e7 / kRate * (1.0 + ppm * 1e-6));
}

TEST(StreamClock, CallbacksLateByUpToThreeMillisecondsDoNotMoveTheFrames) {
    StreamClock clock;
    clock.reset();
    std::mt19937 random(7);
    std::uniform_int_distribution<REFERENCE_TIME> late(0, 3 * kMs);
    REFERENCE_TIME lowest = INT64_MAX;
    REFERENCE_TIME highest = INT64_MIN;
    for (std::uint64_t n = 0; n < 30 * kRate / kPeriod; ++n) {
        clock.observe(Played(n * kPeriod) + late(random), n * kPeriod, kRate);
        if (n * kPeriod >= kRate) {  // after the first second
            lowest = std::min(lowest, clock.origin());
            highest = std::max(highest, clock.origin());
        }
    }
    EXPECT_GE(lowest, kTrueOrigin);
    EXPECT_LE(highest - lowest, kMs / 10) << "the frames moved against the clock";
    EXPECT_LE(highest - kTrueOrigin, kMs / 10);
}

TEST(StreamClock, FollowsAStreamClockThatRunsSlowOrFast) {
    for (const double ppm : {150.0, -150.0}) {
        StreamClock clock;
        clock.reset();
        std::mt19937 random(3);
        std::uniform_int_distribution<REFERENCE_TIME> late(0, 2 * kMs);
        REFERENCE_TIME worst = 0;
        for (std::uint64_t n = 0; n < 60 * kRate / kPeriod; ++n) {
            const std::uint64_t f = n * kPeriod;
            clock.observe(Played(f, ppm) + late(random), f, kRate);
            // Where frame f really is, against where the clock puts it.
            const REFERENCE_TIME error = Played(f, ppm) - (clock.origin() + static_cast<REFERENCE_TIME>(f * 10'000'000 / kRate));
            if (f > 10 * kRate) worst = std::max(worst, std::abs(error));
        }
        EXPECT_LE(worst, 2 * kMs) << ppm << " ppm";
    }
}

TEST(StreamClock, AnEarlierCallbackIsFollowedAtOnceADropoutWithinTwoSeconds) {
    StreamClock clock;
    clock.reset();
    std::uint64_t f = 0;
    for (; f < 5 * kRate; f += kPeriod) clock.observe(Played(f) + kMs, f, kRate);
    EXPECT_EQ(clock.origin(), kTrueOrigin + kMs);
    clock.observe(Played(f), f, kRate);  // the stream is earlier than thought: messages must not come late
    EXPECT_EQ(clock.origin(), kTrueOrigin);
    // The stream stops for 200 ms and goes on from where it was.
    const REFERENCE_TIME gap = 200 * kMs;
    for (const std::uint64_t resume = f + kPeriod; f < resume + 2 * kRate; f += kPeriod) {
        clock.observe(Played(f) + (f >= resume ? gap : 0), f, kRate);
    }
    EXPECT_NEAR(static_cast<double>(clock.origin() - kTrueOrigin), static_cast<double>(gap), static_cast<double>(kMs));
}

TEST(StreamClock, ACallbackThatRanIntoTheNextCycleMovesNothing) {
    StreamClock clock;
    clock.reset();
    std::uint64_t f = 0;
    for (; f < 2 * kRate; f += kPeriod) clock.observe(Played(f), f, kRate);
    ASSERT_EQ(clock.origin(), kTrueOrigin);
    // Five callbacks in a row see the start of the cycle after their own (the server's cycle times).
    for (int n = 0; n < 5; ++n, f += kPeriod) clock.observe(Played(f) + kPeriodUnits, f, kRate);
    for (; f < 12 * kRate; f += kPeriod) clock.observe(Played(f), f, kRate);
    EXPECT_EQ(clock.origin(), kTrueOrigin);
}

}  // namespace
}  // namespace perftest
