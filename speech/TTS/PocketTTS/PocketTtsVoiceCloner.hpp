#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "speech/TTS/PocketTTS/PocketTtsVoiceData.hpp"

namespace platform::ml {
class Model;
class MultiArray;
}  // namespace platform::ml

namespace ostrel {

// Turns a short reference recording into voice data through the Mimi encoder, and stores
// cloned voices as headerless files of 1024-float frames.
namespace PocketTtsVoiceCloner {

inline constexpr int sampleRate = 24000;
inline constexpr int frameSize = 1920;
inline constexpr int encoderInputSamples = 240000;
inline constexpr int maxVoiceFrames = 125;
// The largest magnitude of a saved voice's values: the largest finite half-precision number.
inline constexpr float maxVoiceValue = 65504.0f;
inline constexpr double minDurationSeconds = 1.0;
inline constexpr double maxDurationSeconds = 10.0;

struct SpeakerProjection {
    std::vector<float> encoderRecoverPinv;  // 1024 x 32, row-major
    std::vector<float> targetProj;          // 1024 x 32, row-major
};

PocketTtsVoiceData cloneVoice(const std::filesystem::path& recording, const platform::ml::Model& encoder,
                              const std::optional<SpeakerProjection>& projection);
PocketTtsVoiceData cloneVoice(const std::vector<float>& samples, const platform::ml::Model& encoder,
                              const std::optional<SpeakerProjection>& projection);
// Written atomically: a failed save leaves any earlier file as it was.
void save(const PocketTtsVoiceData& voice, const std::filesystem::path& file);
PocketTtsVoiceData load(const std::filesystem::path& file);

// Internal steps, reachable for tests.
std::vector<float> loadAudio(const std::filesystem::path& file);
std::vector<float> extractConditioning(const platform::ml::MultiArray& output, int frames, int embDim);
std::vector<float> reproject(const std::vector<float>& conditioning, int frames, const SpeakerProjection& projection);

}  // namespace PocketTtsVoiceCloner

}  // namespace ostrel
