#pragma once

#include <vector>

namespace ostrel::AudioPostProcessor {
// High-pass at 80 Hz, then a high-shelf cut at 6 kHz when deEssAmount < 0 (in dB), then a
// low-pass at 10 kHz when smoothing. In place; the length never changes.
void applyTtsPostProcessing(std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing);
void removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz);
void smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz);
void deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb);
}  // namespace ostrel::AudioPostProcessor
