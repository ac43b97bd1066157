#include "speech/TTS/Shared/AudioPostProcessor.hpp"

#include <cmath>

namespace ostrel::AudioPostProcessor {
namespace {
constexpr float kTwoPi = 6.283185f;
}

void removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz) {
    if (samples.size() < 2) return;
    const float rc = 1.0f / (cutoffHz * kTwoPi);
    const float dt = 1.0f / sampleRate;
    const float alpha = rc / (rc + dt);
    float y = 0.0f;
    float xPrev = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const float x = samples[i];
        y = alpha * (y + x - xPrev);
        samples[i] = y;
        xPrev = x;
    }
}

void smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz) {
    if (samples.size() < 2) return;
    const float rc = 1.0f / (cutoffHz * kTwoPi);
    const float dt = 1.0f / sampleRate;
    const float e = dt / (dt + rc);
    float y = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        y = (1.0f - e) * y + e * samples[i];
        samples[i] = y;
    }
}

void deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb) {
    if (samples.size() < 3) return;
    const float a = std::pow(10.0f, reductionDb / 40.0f);
    const float w0 = cutoffHz * kTwoPi / sampleRate;
    const float alpha = std::sin(w0) / 1.414f;
    const float cs = std::cos(w0);
    const float sq = 2.0f * std::sqrt(a) * alpha;
    float b0 = a * ((a + 1) + (a - 1) * cs + sq);
    float b1 = -2 * a * ((a - 1) + (a + 1) * cs);
    float b2 = a * ((a + 1) + (a - 1) * cs - sq);
    const float a0 = (a + 1) - (a - 1) * cs + sq;
    float a1 = 2 * ((a - 1) - (a + 1) * cs);
    float a2 = (a + 1) - (a - 1) * cs - sq;
    b0 /= a0;
    b1 /= a0;
    b2 /= a0;
    a1 /= a0;
    a2 /= a0;
    float z1 = 0.0f;
    float z2 = 0.0f;
    for (auto& x : samples) {
        const float in = x;
        const float y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        x = y;
    }
}

void applyTtsPostProcessing(std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing) {
    removeRumble(samples, sampleRate, 80.0f);
    if (deEssAmount < 0.0f && samples.size() >= 3) deEss(samples, sampleRate, 6000.0f, deEssAmount);
    if (smoothing) smoothHighFrequencies(samples, sampleRate, 10000.0f);
}

}  // namespace ostrel::AudioPostProcessor
