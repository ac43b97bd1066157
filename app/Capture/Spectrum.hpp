#pragma once

#include <cstddef>
#include <vector>

namespace wendlow {

// Band levels (0 to 1) of the live microphone signal for the waveform: the newest 1,024
// samples, Hann-windowed, through a real FFT, summed in logarithmically spaced bands from
// 90 Hz to 7 kHz, each normalised against its own slowly falling ceiling, scaled by the
// caller's loudness gate and smoothed (fast attack, slower release).
//
// Every buffer is allocated at construction; analyze() allocates nothing. Not thread-safe:
// one capture thread at a time.
class Spectrum {
public:
    static constexpr int n = 1024;
    static constexpr unsigned log2n = 10;

    Spectrum(int bands, double sampleRate);
    ~Spectrum();
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    // Adds `count` samples to the ring and returns the new band values (lowest band first).
    // The reference stays valid until the next call. `stride` steps through interleaved
    // input (the first channel of a multi-channel buffer).
    const std::vector<float>& analyze(const float* samples, std::size_t count, float gate, std::size_t stride = 1);

    int bands() const { return bands_; }
    double sampleRate() const { return sampleRate_; }
    // Bin index where each band starts; band i covers [edges[i], edges[i + 1]).
    const std::vector<int>& edges() const { return edges_; }
    // The band edges for a band count and rate.
    static std::vector<int> bandEdges(int bands, double sampleRate);

private:
    struct Transform;

    int bands_;
    double sampleRate_;
    Transform* fft_;
    std::vector<float> ring_;
    int ringPos_ = 0;
    std::vector<float> window_;
    std::vector<float> mags_;
    std::vector<int> edges_;
    std::vector<float> ceiling_;
    std::vector<float> smoothed_;
};

}  // namespace wendlow
