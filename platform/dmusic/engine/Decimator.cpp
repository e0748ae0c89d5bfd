/*
 * Lowers the rate of stereo audio by filtering it and computing only the frames that are kept. The
 * constructor builds one table of weights, and both channels share it along with the positions
 * base_ and next_. A caller asks needed how much is missing, passes that to feed, then calls take,
 * which advances next_ and discards input that no later frame reaches.
 */
#include "platform/dmusic/engine/Decimator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace dmusic::engine {

Decimator::Decimator(int factor) : factor_(factor) {
    // The reach on each side grows with the factor, so the filter spans 64 output frames either
    // way; factor 2 gives half_ 128 and 257 taps.
    half_ = 64 * factor;
    const double cutoff = 0.45 / factor;  // of the synthesizer's rate: 0.9 of the output's Nyquist
    constexpr double beta = 8.0;
    // Power series of the Bessel function I0, which shapes the Kaiser window below.
    const auto bessel = [](double x) {
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k < 40; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    taps_.resize(static_cast<std::size_t>(2 * half_ + 1));
    double total = 0.0;
    for (int k = -half_; k <= half_; ++k) {
        const double x = 2.0 * std::numbers::pi * cutoff * k;
        const double sinc = k == 0 ? 1.0 : std::sin(x) / x;
        const double r = static_cast<double>(k) / half_;
        const double window = bessel(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel(beta);
        taps_[static_cast<std::size_t>(k + half_)] = sinc * window;
        total += sinc * window;
    }
    // Weights that sum to 1 let a constant signal through at its own level.
    for (double& t : taps_) t /= total;
    // The frames before the first one are silence.
    left_.assign(static_cast<std::size_t>(half_), 0.0f);
    right_.assign(static_cast<std::size_t>(half_), 0.0f);
}

std::size_t Decimator::needed(std::size_t frames) const {
    // One past the last input that the final frame's window touches. With factor 2 at the start,
    // one frame needs 257 stored frames; 128 are the initial silence, so 129 are asked for.
    const std::size_t last =
        (next_ + frames - 1) * static_cast<std::size_t>(factor_) + static_cast<std::size_t>(2 * half_) + 1;
    const std::size_t have = base_ + left_.size();
    return last > have ? last - have : 0;
}

void Decimator::feed(const float* left, const float* right, std::size_t frames) {
    left_.insert(left_.end(), left, left + frames);
    right_.insert(right_.end(), right, right + frames);
}

void Decimator::take(float* left, float* right, std::size_t frames) {
    for (std::size_t j = 0; j < frames; ++j, ++next_) {
        // Output frame next_ sits at synthesizer frame next_ * factor, stored half_ later.
        const std::size_t centre = next_ * static_cast<std::size_t>(factor_) - base_;
        double sl = 0.0;
        double sr = 0.0;
        for (std::size_t k = 0; k < taps_.size(); ++k) {
            sl += taps_[k] * left_[centre + k];
            sr += taps_[k] * right_[centre + k];
        }
        left[j] = static_cast<float>(sl);
        right[j] = static_cast<float>(sr);
    }
    // The next window starts here, so everything earlier is finished with. Erasing moves the whole
    // remainder, hence the wait for a large batch, and base_ must grow by the same amount to keep
    // positions valid.
    const std::size_t drop = next_ * static_cast<std::size_t>(factor_) - base_;
    if (drop > 8192) {
        left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(drop));
        right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += drop;
    }
}

}  // namespace dmusic::engine
