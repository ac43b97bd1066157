#pragma once

#include <vector>

namespace ostrel {

// The normalised log-mel of a 24 kHz reference recording, as the reference encoder reads
// it: centred STFT with reflection, padded periodic Hann window, HTK mel bands laid out on
// the filter sample rate's bin scale, (log(x + eps) - mean) / std. Immutable after creation.
class StyleTTS2MelExtractor {
public:
    struct Result {
        std::vector<float> mel;  // [nMels, frames], band-major
        int frames = 0;
    };

    // Throws std::invalid_argument when winLength > nFFT or a size is not positive.
    StyleTTS2MelExtractor(int nFFT, int winLength, int hopLength, int nMels, int filterSampleRate, float mean,
                          float std, float logEpsilon);
    ~StyleTTS2MelExtractor();
    StyleTTS2MelExtractor(const StyleTTS2MelExtractor&) = delete;
    StyleTTS2MelExtractor& operator=(const StyleTTS2MelExtractor&) = delete;

    Result compute(const std::vector<float>& audio) const;

    const std::vector<float>& window() const { return window_; }
    const std::vector<float>& melFilterbankFlat() const { return melFilterbankFlat_; }
    int nFreqBins() const { return nFreqBins_; }

    static std::vector<float> hannWindowPadded(int winLength, int nFFT);
    static std::vector<float> htkMelFilterbank(int nMels, int nFFT, int sampleRate, float fMin, float fMax);
    static std::vector<float> reflectPad(const std::vector<float>& x, int pad);

private:
    int nFFT_, winLength_, hopLength_, nMels_;
    float mean_, std_, logEps_;
    int nFreqBins_;
    std::vector<float> window_;
    std::vector<float> melFilterbankFlat_;
    void* fftSetup_ = nullptr;  // an FFTW plan, null when none could be made
};

}  // namespace ostrel
