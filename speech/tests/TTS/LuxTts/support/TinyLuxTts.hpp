#pragma once

// Tiny LuxTTS model sets for tests. The text encoder embeds token t as 0.01·t + 0.001·c in channel
// c, and 0 where padding_mask is 1. The decoder's velocity reads one input in each of the channels
// 1 to 8 (below) and is 1 in every other channel, so four anchored Euler steps move the noise there
// by exactly 1. The vocoders return mel / 1000, tiled six times over the channels, as one row of
// samples (channel c of generated frame j at c × bucket + j).

#include <filesystem>
#include <string>
#include <vector>

#include "TTS/Shared/support/AudioLies.hpp"

namespace ostrel::testing {
class FakeHub;
}

namespace ostrel::testing::luxtts {

using ostrel::testing::AudioLie;

// The velocity channel that reads each decoder input.
inline constexpr int kVelocityTime = 1;         // t
inline constexpr int kVelocityGuidance = 2;     // 0.1 × guidance_scale
inline constexpr int kVelocityText = 3;         // text_condition of the frame
inline constexpr int kVelocitySpeech = 4;       // speech_condition averaged over all 1024 frames
inline constexpr int kVelocityMaskMean = 5;     // padding_mask averaged over all 1024 frames
inline constexpr int kVelocityX = 6;            // 0.5 × x
inline constexpr int kVelocityMask = 7;         // padding_mask of the frame
inline constexpr int kVelocitySpeechHere = 8;   // speech_condition of the frame

// "_" 0, "a" 1, "b" 2, "ˈ" 3, "ə" 4.
std::string tokensTxt();
void writeRepo(const std::filesystem::path& repoDir, const std::string& variant = "gpu");
void addToHub(FakeHub& hub, const std::string& variant = "gpu");
// Replaces the vocoder of bucket `frames` (282 or 555) in a written repository by one that lies.
void writeVocoder(const std::filesystem::path& repoDir, int frames, AudioLie lie);
// How a replaced stage returns the values it computes: in another element type, under another
// name (empty: its own), or, for a vocoder, as a rank-1 array or times a gain.
struct StageOutput {
    platform::ml::testing::TensorType type = platform::ml::testing::TensorType::float32;
    std::string name;
    bool rankOne = false;
    float gain = 1.0f;
};
// Replaces the stage "TextEncoder", "FmDecoder", "Vocoder282" or "Vocoder555" of a written
// repository by one that computes the same values and returns them as `out` says.
void writeStage(const std::filesystem::path& repoDir, const std::string& variant, const std::string& stage,
                const StageOutput& out);
// A 24 kHz mono WAV file of `count` samples of a 440 Hz tone with the given RMS.
void writePrompt(const std::filesystem::path& file, std::size_t count, float rms);
std::vector<float> tone(std::size_t count, float rms);

}  // namespace ostrel::testing::luxtts
