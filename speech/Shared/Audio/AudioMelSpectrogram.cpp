#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"
#include "speech/Shared/Audio/FFTWPlanner.hpp"
#include "speech/Shared/Audio/MelFilterBands.hpp"

#include <fftw3.h>


#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace ostrel {


namespace {

// Twice pi rounded toward zero in single precision.
const float kTwoPi = std::bit_cast<float>(std::uint32_t{0x40C90FDA});
const float kFSp = std::bit_cast<float>(std::uint32_t{0x42855555});        // 200 / 3
const float kMinLogHz = 1000.0f;
const float kMinLogMel = std::bit_cast<float>(std::uint32_t{0x41700001});  // 1000 / f_sp
const float kLogStep = std::bit_cast<float>(std::uint32_t{0x3D8CCDBB});    // ln(6.4) / 27

}  // namespace

std::vector<float> AudioMelSpectrogram::hannWindow(int length, bool periodic) {
    std::vector<float> w(static_cast<std::size_t>(std::max(length, 0)));
    const float d = static_cast<float>(periodic ? length : length - 1);
    for (int i = 0; i < length; ++i) {
        const float x = (static_cast<float>(i) * kTwoPi) / d;
        w[static_cast<std::size_t>(i)] = (1.0f - std::cos(x)) * 0.5f;
    }
    return w;
}

float AudioMelSpectrogram::hzToMel(float hz) {
    if (hz >= kMinLogHz) return kMinLogMel + std::log(hz / kMinLogHz) / kLogStep;
    return hz / kFSp;
}

float AudioMelSpectrogram::melToHz(float mel) {
    if (mel >= kMinLogMel) return kMinLogHz * std::exp((mel - kMinLogMel) * kLogStep);
    return mel * kFSp;
}

std::vector<std::vector<float>> AudioMelSpectrogram::melFilterbank(int nFFT, int nMels, int sampleRate, float fMin,
                                                                   float fMax) {
    const int bins = nFFT / 2 + 1;
    const int points = nMels + 2;
    const float melMin = hzToMel(fMin);
    const float melMax = hzToMel(fMax);
    std::vector<float> hz(static_cast<std::size_t>(std::max(points, 0)));
    for (int i = 0; i < points; ++i) {
        const float m = melMin + ((melMax - melMin) * static_cast<float>(i)) / static_cast<float>(nMels + 1);
        hz[static_cast<std::size_t>(i)] = melToHz(m);
    }
    std::vector<float> freqs(static_cast<std::size_t>(std::max(bins, 0)));
    for (int k = 0; k < bins; ++k)
        freqs[static_cast<std::size_t>(k)] = (static_cast<float>(sampleRate) * static_cast<float>(k)) / static_cast<float>(nFFT);
    std::vector<std::vector<float>> bank(static_cast<std::size_t>(std::max(nMels, 0)),
                                         std::vector<float>(static_cast<std::size_t>(std::max(bins, 0)), 0.0f));
    for (int j = 0; j < nMels; ++j) {
        const float left = hz[j], centre = hz[j + 1], right = hz[j + 2];
        const float enorm = 2.0f / (right - left);
        auto& row = bank[static_cast<std::size_t>(j)];
        for (int k = 0; k < bins; ++k) {
            const float f = freqs[static_cast<std::size_t>(k)];
            if (left <= f && f < centre) row[k] = (enorm * (f - left)) / (centre - left);
            else if (centre <= f && f <= right) row[k] = (enorm * (right - f)) / (right - centre);
        }
    }
    return bank;
}

AudioMelSpectrogram::AudioMelSpectrogram(int sampleRate, int nMels, int nFFT, int hopLength, int winLength,
                                         float preemph, int padTo, float logFloor, LogFloorMode logFloorMode,
                                         bool windowPeriodic)
    : sampleRate_(sampleRate),
      nFFT_(nFFT),
      hopLength_(hopLength),
      winLength_(winLength),
      fMax_(static_cast<float>(sampleRate) * 0.5f),
      preemph_(preemph),
      logFloor_(logFloor),
      logFloorMode_(logFloorMode),
      nMels_(nMels),
      padTo_(std::max(padTo, 1)),
      windowPeriodic_(windowPeriodic),
      bins_(nFFT / 2 + 1) {
    hannWindow_ = hannWindow(winLength_, windowPeriodic_);
    melFilterbank_ = melFilterbank(nFFT_, nMels_, sampleRate_, fMin_, fMax_);
    melBands_ = std::make_unique<const MelFilterBands>(melFilterbank_);
    powerSpec_.assign(static_cast<std::size_t>(bins_), 0.0f);
    energies_.assign(static_cast<std::size_t>(std::max(nMels_, 0)), 0.0f);
    if (nFFT_ >= 1) {
        // A real-input transform gives the same unscaled spectrum for bins 0 ... nFFT/2.
        fftIn_ = fftwf_alloc_real(static_cast<std::size_t>(nFFT_));
        fftOut_ = fftwf_alloc_complex(static_cast<std::size_t>(bins_));
        if (fftIn_ && fftOut_) {
            std::lock_guard lock(fftwPlannerMutex());
            fftSetup_ = fftwf_plan_dft_r2c_1d(nFFT_, fftIn_, static_cast<fftwf_complex*>(fftOut_), FFTW_ESTIMATE);
        }
    }
}

AudioMelSpectrogram::~AudioMelSpectrogram() {
    std::lock_guard lock(fftwPlannerMutex());
    if (fftSetup_) fftwf_destroy_plan(static_cast<fftwf_plan>(fftSetup_));
    if (fftIn_) fftwf_free(fftIn_);
    if (fftOut_) fftwf_free(fftOut_);
}

void AudioMelSpectrogram::powerSpectrum(float* fftIn, void* fftOut, float* power) const {
    if (!fftSetup_) return;
    auto* out = static_cast<fftwf_complex*>(fftOut);
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(fftSetup_), fftIn, out);
    for (int k = 0; k < bins_; ++k) {
        const float re = out[k][0], im = out[k][1];
        power[k] = re * re + im * im;
    }
}

float AudioMelSpectrogram::logValue(float e) const {
    if (logFloorMode_ == LogFloorMode::additive) return std::log(e + logFloor_);
    return e <= logFloor_ ? std::log(logFloor_) : std::log(e);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlat(std::span<const float> audio,
                                                                 float lastAudioSample) {
    return computeFlatImpl(audio, lastAudioSample, PaddingMode::center, std::nullopt, false, true);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatTransposed(std::span<const float> audio,
                                                                           float lastAudioSample,
                                                                           PaddingMode paddingMode,
                                                                           std::optional<int> expectedFrameCount) {
    return computeFlatImpl(audio, lastAudioSample, paddingMode, expectedFrameCount, true, false);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatImpl(std::span<const float> audio,
                                                                     float lastAudioSample, PaddingMode mode,
                                                                     std::optional<int> expected, bool transposed,
                                                                     bool preemphAlways) {
    const long n = static_cast<long>(audio.size());
    const long pad = mode == PaddingMode::center ? nFFT_ / 2 : 0;
    long frames;
    if (mode == PaddingMode::center) frames = (n + 2 * (nFFT_ / 2) - winLength_) / hopLength_ + 1;
    else frames = std::max(0L, (n - nFFT_) / hopLength_ + 1);
    if (expected) frames = *expected;
    if (frames < 1 || n == 0) {
        return FlatResult{std::vector<float>(static_cast<std::size_t>(std::max(nMels_, 0)), 0.0f), 0, 1};
    }
    const long padded = ((frames - 1) / padTo_ + 1) * padTo_;

    // Pre-emphasised signal with `pad` zeros on both sides.
    const long signalLength = n + 2 * pad;
    std::vector<float> signal(static_cast<std::size_t>(signalLength), 0.0f);
    float* s = signal.data() + pad;
    if (!preemphAlways && preemph_ == 0.0f) {
        std::copy(audio.begin(), audio.end(), s);
    } else {
        s[0] = audio[0] - lastAudioSample * preemph_;
        const float minus = -preemph_;
        for (long k = 1; k < n; ++k) s[k] = audio[k] + audio[k - 1] * minus;
    }

    std::vector<float> out(static_cast<std::size_t>(nMels_) * static_cast<std::size_t>(padded), padValue_);
    const long offset = (nFFT_ - winLength_) / 2;
    const float* window = hannWindow_.data();
    float* power = powerSpec_.data();
    float* energies = energies_.data();
    for (long t = 0; t < frames; ++t) {
        if (fftSetup_) {
            // The window's samples, zeros around them and past the end of the signal.
            const long start = t * hopLength_ + offset;
            const long count = std::clamp(signalLength - start, 0L, static_cast<long>(winLength_));
            float* frame = fftIn_;
            std::fill(frame, frame + offset, 0.0f);
            const float* from = signal.data() + std::min(start, signalLength);
            for (long j = 0; j < count; ++j) frame[offset + j] = from[j] * window[j];
            std::fill(frame + offset + count, frame + nFFT_, 0.0f);
            powerSpectrum(frame, fftOut_, power);
        }
        melBands_->project(power, energies);
        for (int m = 0; m < nMels_; ++m) {
            const float v = logValue(energies[m]);
            if (transposed) out[static_cast<std::size_t>(t) * nMels_ + m] = v;
            else out[static_cast<std::size_t>(m) * padded + t] = v;
        }
    }
    return FlatResult{std::move(out), static_cast<int>(frames), static_cast<int>(padded)};
}

AudioMelSpectrogram::Result AudioMelSpectrogram::compute(std::span<const float> audio) const {
    const long n = static_cast<long>(audio.size());
    const long frames = (n - winLength_) / hopLength_ + 1;
    if (frames <= 0) return Result{};
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(std::max(nMels_, 0)),
                                         std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    std::vector<float> power(static_cast<std::size_t>(bins_));
    std::vector<float> energies(static_cast<std::size_t>(std::max(nMels_, 0)));
    float* in = nFFT_ >= 1 ? fftwf_alloc_real(static_cast<std::size_t>(nFFT_)) : nullptr;
    void* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(bins_));
    const long taken = std::min(winLength_, nFFT_);
    for (long t = 0; t < frames; ++t) {
        std::fill(power.begin(), power.end(), 0.0f);
        if (in && spectrum) {
            // The window sits at the start of the frame; zeros after it and past the audio.
            const long start = t * hopLength_;
            const long count = std::clamp(n - start, 0L, taken);
            for (long j = 0; j < count; ++j) in[j] = audio[static_cast<std::size_t>(start + j)] * hannWindow_[j];
            std::fill(in + count, in + nFFT_, 0.0f);
            powerSpectrum(in, spectrum, power.data());
        }
        melBands_->project(power.data(), energies.data());
        for (int m = 0; m < nMels_; ++m) rows[m][t] = logValue(energies[m]);
    }
    if (in) fftwf_free(in);
    if (spectrum) fftwf_free(spectrum);
    Result r;
    r.mel.push_back(std::move(rows));
    r.melLength = static_cast<int>(frames);
    return r;
}

}  // namespace ostrel
