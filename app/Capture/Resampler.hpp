#pragma once

#include <cstddef>
#include <vector>

namespace wendlow {

// Converts interleaved float audio of any rate and channel count to mono at another rate:
// channels are averaged, then a windowed-sinc (Kaiser) low-pass interpolator resamples.
// The filter table and the history are allocated at construction; process() allocates
// nothing of its own. One thread at a time.
class Resampler {
public:
    Resampler(double inRate, int inChannels, double outRate);

    double inRate() const { return inRate_; }
    int inChannels() const { return channels_; }
    double outRate() const { return outRate_; }

    // Forgets the history (the next call starts as if from silence).
    void reset();

    // The largest number of output frames `frames` input frames can produce.
    std::size_t maxOutput(std::size_t frames) const;

    // Converts `frames` interleaved frames and writes at most `capacity` samples to `out`;
    // returns how many were written.
    std::size_t process(const float* interleaved, std::size_t frames, float* out, std::size_t capacity);

private:
    float filter(double t) const;
    void convertMono(const float* interleaved, std::size_t frames, float* out, std::size_t capacity,
                     std::size_t& written);

    double inRate_;
    int channels_;
    double outRate_;
    double step_;        // input samples per output sample
    bool passthrough_;
    double halfWidth_;   // filter half width in input samples
    double scale_;       // cutoff relative to the input rate's Nyquist
    int resolution_;     // table points per input sample
    std::vector<float> table_;
    std::vector<float> history_;  // the last input samples (mono), oldest first
    std::vector<float> mono_;     // scratch for one piece of input
    double t_ = 0;                // position of the next output, in input samples from the piece start
};

}  // namespace wendlow
