#pragma once
// The oversampling filter of offline rendering: the synthesizer runs at a multiple of the output rate and
// this brings its stereo audio down to the output rate. Used on the thread that renders [main].

#include <cstddef>
#include <vector>

namespace dmusic::engine {

// Divides the rate of stereo audio by an integer factor with a windowed-sinc low-pass filter centred on
// each output frame, so the filter adds no delay: output frame j is the filtered synthesizer frame
// j * factor, and the frames before the first are silence.
class Decimator {
public:
    explicit Decimator(int factor);
    [[nodiscard]] int factor() const { return factor_; }
    // Synthesizer frames still needed before `frames` more output frames can be made.
    [[nodiscard]] std::size_t needed(std::size_t frames) const;
    void feed(const float* left, const float* right, std::size_t frames);
    // Only after feeding what needed(frames) asked for.
    void take(float* left, float* right, std::size_t frames);

private:
    int factor_;
    int half_;
    std::vector<double> taps_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::size_t base_ = 0;  // stored frame 0 is synthesizer frame base_ - half_
    std::size_t next_ = 0;  // next output frame
};

}  // namespace dmusic::engine
