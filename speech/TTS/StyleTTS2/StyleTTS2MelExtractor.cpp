#include "speech/TTS/StyleTTS2/StyleTTS2MelExtractor.hpp"

#include <cblas.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "speech/Shared/Audio/FFTWPlanner.hpp"

namespace ostrel {

namespace {
std::size_t sz(int v) { return static_cast<std::size_t>(v); }
}  // namespace

StyleTTS2MelExtractor::StyleTTS2MelExtractor(int nFFT, int winLength, int hopLength, int nMels, int filterSampleRate,
                                             float mean, float std, float logEpsilon)
    : nFFT_(nFFT), winLength_(winLength), hopLength_(hopLength), nMels_(nMels), mean_(mean), std_(std),
      logEps_(logEpsilon), nFreqBins_(nFFT / 2 + 1) {
    if (nFFT < 2 || winLength < 1 || hopLength < 1 || nMels < 1 || filterSampleRate < 1)
        throw std::invalid_argument("StyleTTS2 mel: sizes must be positive");
    if (winLength > nFFT) throw std::invalid_argument("StyleTTS2 mel: window longer than the transform");
    window_ = hannWindowPadded(winLength, nFFT);
    melFilterbankFlat_ = htkMelFilterbank(nMels, nFFT, filterSampleRate, 0.0f,
                                          static_cast<float>(filterSampleRate) * 0.5f);
    std::vector<float> in(sz(nFFT));
    std::vector<fftwf_complex> out(sz(nFreqBins_));
    std::lock_guard lock(fftwPlannerMutex());
    // A real-input transform gives the unnormalised complex DFT of bins 0 ... nFFT/2.
    fftSetup_ = fftwf_plan_dft_r2c_1d(nFFT, in.data(), out.data(), FFTW_ESTIMATE | FFTW_UNALIGNED);
}

StyleTTS2MelExtractor::~StyleTTS2MelExtractor() {
    std::lock_guard lock(fftwPlannerMutex());
    if (fftSetup_) fftwf_destroy_plan(static_cast<fftwf_plan>(fftSetup_));
}

std::vector<float> StyleTTS2MelExtractor::hannWindowPadded(int winLength, int nFFT) {
    std::vector<float> w(sz(nFFT), 0.0f);
    const int offset = (nFFT - winLength) / 2;
    for (int i = 0; i < winLength; ++i)
        w[sz(offset + i)] = (1.0f - std::cos(static_cast<float>(i) * 6.2831855f / static_cast<float>(winLength))) * 0.5f;
    return w;
}

std::vector<float> StyleTTS2MelExtractor::htkMelFilterbank(int nMels, int nFFT, int sampleRate, float fMin, float fMax) {
    const int bins = nFFT / 2 + 1;
    const float step = static_cast<float>(sampleRate) / static_cast<float>(nFFT);
    std::vector<float> freqs(sz(bins));
    for (int k = 0; k < bins; ++k) freqs[sz(k)] = step * static_cast<float>(k);
    auto mel = [](float x) { return 2595.0f * std::log10(x / 700.0f + 1.0f); };
    const float mMin = mel(fMin), mMax = mel(fMax);
    std::vector<float> hz(sz(nMels + 2));
    for (int i = 0; i < nMels + 2; ++i) {
        const float p = mMin + (mMax - mMin) * (static_cast<float>(i) / static_cast<float>(nMels + 1));
        hz[sz(i)] = (::exp10f(p / 2595.0f) - 1.0f) * 700.0f;
    }
    std::vector<float> bank(sz(nMels) * sz(bins), 0.0f);
    for (int m = 0; m < nMels; ++m) {
        const float left = hz[sz(m)], centre = hz[sz(m + 1)], right = hz[sz(m + 2)];
        for (int k = 0; k < bins; ++k) {
            const float f = freqs[sz(k)];
            if (f < left || f > right) continue;
            float weight;
            if (f <= centre) weight = centre - left <= 0.0f ? 0.0f : (f - left) / (centre - left);
            else weight = right - centre <= 0.0f ? 0.0f : (right - f) / (right - centre);
            bank[sz(m) * sz(bins) + sz(k)] = weight <= 0.0f ? 0.0f : weight;
        }
    }
    return bank;
}

std::vector<float> StyleTTS2MelExtractor::reflectPad(const std::vector<float>& x, int pad) {
    if (pad <= 0) return x;
    const int n = static_cast<int>(x.size());
    if (n == 0) return std::vector<float>(sz(2 * pad), 0.0f);
    std::vector<float> out;
    out.reserve(sz(n + 2 * pad));
    for (int q = 0; q < pad; ++q) out.push_back(x[sz(std::min(pad - q, n - 1))]);
    out.insert(out.end(), x.begin(), x.end());
    for (int q = 0; q < pad; ++q) out.push_back(x[sz(std::max(n - 2 - q, 0))]);
    return out;
}

StyleTTS2MelExtractor::Result StyleTTS2MelExtractor::compute(const std::vector<float>& audio) const {
    const auto padded = reflectPad(audio, nFFT_ / 2);
    Result result;
    if (padded.size() < sz(nFFT_)) return result;
    const int frames = static_cast<int>((padded.size() - sz(nFFT_)) / sz(hopLength_)) + 1;
    result.frames = frames;
    result.mel.assign(sz(nMels_) * sz(frames), 0.0f);
    std::vector<float> frame(sz(nFFT_));
    std::vector<fftwf_complex> spectrum(sz(nFreqBins_));
    std::vector<float> power(sz(nFreqBins_), 0.0f);
    for (int j = 0; j < frames; ++j) {
        const float* src = padded.data() + sz(j) * sz(hopLength_);
        for (int t = 0; t < nFFT_; ++t) frame[sz(t)] = src[t] * window_[sz(t)];
        if (fftSetup_) {
            fftwf_execute_dft_r2c(static_cast<fftwf_plan>(fftSetup_), frame.data(), spectrum.data());
            for (int k = 0; k < nFreqBins_; ++k) {
                const float re = spectrum[sz(k)][0], im = spectrum[sz(k)][1];
                power[sz(k)] = re * re + im * im;
            }
        }
        for (int m = 0; m < nMels_; ++m) {
            const float v = cblas_sdot(nFreqBins_, melFilterbankFlat_.data() + sz(m) * sz(nFreqBins_), 1, power.data(), 1);
            result.mel[sz(m) * sz(frames) + sz(j)] = (std::log(logEps_ + v) - mean_) / std_;
        }
    }
    return result;
}

}  // namespace ostrel
