#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ostrel {

class MelFilterBands;

// Log-mel features of mono float samples, configurable for each model's front end.
// Window, filterbank, DFT plan and scratch buffers are prepared once and reused, so a frame
// allocates nothing; an instance is not safe for concurrent use (each compute call writes the
// scratch buffers).
class AudioMelSpectrogram {
public:
    enum class PaddingMode { center, prePadded };
    enum class LogFloorMode { additive, clamped };

    struct FlatResult {
        std::vector<float> mel;
        int melLength = 0;  // frames computed
        int numFrames = 0;  // frames in `mel`, rounded up to a multiple of padTo
    };
    struct Result {
        std::vector<std::vector<std::vector<float>>> mel;  // [1][nMels][frames]
        int melLength = 0;
    };

    AudioMelSpectrogram(int sampleRate = 16000, int nMels = 128, int nFFT = 512, int hopLength = 160,
                        int winLength = 400, float preemph = 0.97f, int padTo = 1, float logFloor = 5.9604645e-8f,
                        LogFloorMode logFloorMode = LogFloorMode::additive, bool windowPeriodic = false);
    ~AudioMelSpectrogram();
    AudioMelSpectrogram(const AudioMelSpectrogram&) = delete;
    AudioMelSpectrogram& operator=(const AudioMelSpectrogram&) = delete;

    int nFFT() const { return nFFT_; }

    // Centre-padded, mel-major: nMels rows of numFrames values. `lastAudioSample` is the
    // sample that preceded `audio` (0 for a stream's first buffer).
    FlatResult computeFlat(std::span<const float> audio, float lastAudioSample = 0);
    // Frame-major: numFrames rows of nMels values. `expectedFrameCount` overrides the
    // computed frame count.
    FlatResult computeFlatTransposed(std::span<const float> audio, float lastAudioSample = 0,
                                     PaddingMode paddingMode = PaddingMode::center,
                                     std::optional<int> expectedFrameCount = std::nullopt);
    // No pre-emphasis and no padding; the window sits at the start of each frame.
    Result compute(std::span<const float> audio) const;

    std::vector<std::vector<float>> getFilterbank() const { return melFilterbank_; }
    std::vector<float> getHannWindow() const { return hannWindow_; }

    // The building blocks, exposed for tests and other front ends.
    static std::vector<float> hannWindow(int length, bool periodic);
    static std::vector<std::vector<float>> melFilterbank(int nFFT, int nMels, int sampleRate, float fMin, float fMax);
    static float hzToMel(float hz);
    static float melToHz(float mel);

private:
    FlatResult computeFlatImpl(std::span<const float> audio, float lastAudioSample, PaddingMode mode,
                               std::optional<int> expected, bool transposed, bool preemphAlways);
    // The power spectrum of the frame held in `fftIn`, into `power`.
    void powerSpectrum(float* fftIn, void* fftOut, float* power) const;
    float logValue(float energy) const;

    int sampleRate_;
    int nFFT_;
    int hopLength_;
    int winLength_;
    float fMin_ = 0;
    float fMax_;
    float preemph_;
    float logFloor_;
    LogFloorMode logFloorMode_;
    float padValue_ = 0;
    int nMels_;
    int padTo_;
    bool windowPeriodic_;
    int bins_;
    std::vector<float> hannWindow_;
    std::vector<std::vector<float>> melFilterbank_;
    std::unique_ptr<const MelFilterBands> melBands_;  // the same filters, each its run of nonzero weights
    void* fftSetup_ = nullptr;  // DFT plan, absent when the length cannot be planned
    // Scratch, reused by every frame of a call. The windowed frame is built in the DFT's input.
    float* fftIn_ = nullptr;
    void* fftOut_ = nullptr;
    std::vector<float> powerSpec_;
    std::vector<float> energies_;
};

}  // namespace ostrel
