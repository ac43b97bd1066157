#pragma once

#include <memory>
#include <vector>

namespace ostrel {

// The Cohere encoder's front end: pre-emphasis, zero centre padding, Hann window, power
// spectrum, Slaney mel filter bank, natural logarithm and per-band normalisation over the
// frames that carry audio. Immutable after construction; `compute` keeps its buffers local, so
// one instance may be used from several threads.
class CohereMelSpectrogram {
public:
    struct Config {
        int sampleRate;
        int winLength;
        int hopLength;  // must be above 0
        int nMels;
        float fMin;
        float fMax;
        float preemph;  // 0 turns pre-emphasis off
        float magPower;
        float logZeroGuard;
        float cmvnEpsilon;

        // What this library runs the published Cohere models with: 16 kHz, a 400-sample
        // window (a 512-point transform), 10 ms hop, 128 bands up to 8 kHz, pre-emphasis 0.97,
        // the power spectrum, a guard of 2^-24 and 1e-5 on the deviation.
        static Config forCohereModels();
    };

    struct Output {
        std::vector<std::vector<float>> mel;  // nMels bands of one value per frame
        int validFrames = 0;                  // leading frames that carry audio
    };

    struct Padded {
        std::vector<std::vector<float>> mel;
        int featureLength = 0;
    };

    // Throws std::runtime_error("vDSP.FFT setup failed for n=<nFFT>") when no transform plan
    // can be made for the size.
    explicit CohereMelSpectrogram(const Config& config);
    ~CohereMelSpectrogram();
    CohereMelSpectrogram(const CohereMelSpectrogram&) = delete;
    CohereMelSpectrogram& operator=(const CohereMelSpectrogram&) = delete;

    const Config& config() const noexcept { return config_; }
    int nFFT() const noexcept { return nFFT_; }
    const std::vector<float>& paddedWindow() const noexcept { return paddedWindow_; }
    const std::vector<std::vector<float>>& melFilter() const noexcept { return melFilter_; }

    Output compute(const std::vector<float>& audio) const;
    int validFrameCount(long long samples) const;
    // Every band cut or zero-padded to `fixedFrames`; the feature length is the smaller of
    // `fixedFrames` and the valid frames.
    static Padded padOrTruncate(std::vector<std::vector<float>> mel, int validFrames, int fixedFrames);

    static std::vector<std::vector<float>> slaneyMelFilter(int sampleRate, int nFFT, int nMels, float fMin, float fMax);

private:
    Config config_;
    int nFFT_;
    std::vector<float> paddedWindow_;
    std::vector<std::vector<float>> melFilter_;
    struct Plan;
    std::unique_ptr<Plan> plan_;
};

}  // namespace ostrel
