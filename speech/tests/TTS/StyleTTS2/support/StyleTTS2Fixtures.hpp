#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "TTS/Shared/support/AudioLies.hpp"

namespace ostrel::testing {

// Scripted StyleTTS2 stage models (each bundle with its "coremldata.bin"):
// - text_encoder: two channels, 10 x the ids + text_mask and 20 x the ids, [1, 2, N];
// - bert (57 and the buckets): d_en of two channels over the padded axis, the ids and the ids +
//   100 x attention_mask, [1, 2, T]; bert_dur the ids, [1, T, 1];
// - ref_encoder: the mean of the mel plus 1 + 0.001 i, [1, 256];
// - sampler: noise_init as the sampled style;
// - duration_predictor: d = d_en transposed, [1, N, 2]; logits that give each token min(first
//   channel, 8) frames (at least 1);
// - fused_f0n_har_source: F0 = the channel sum of en, N = F0 / 2, har = 3 x F0;
// - decoder_pre: [F0, N] tiled over 512 channels;
// - decoder_upsample: 0.001 x the channel mean, 150 times over (300 samples a frame), or
//   exactly `fixedSamples` zeros when given.
struct StyleTTS2ModelOptions {
    std::optional<int> fixedSamples;
    AudioLie audioLie = AudioLie::none;  // what decoder_upsample does to the samples it computed
};
void writeStyleTTS2Models(const std::filesystem::path& folder, const StyleTTS2ModelOptions& options = {});

// The English G2P files (scripted models that answer "h" "ə" for any word) and a lexicon
// with "hello", "world" and the letter names of A, B, I.
void writeKokoroAssets(const std::filesystem::path& folder);
extern const char* const kStyleTTS2LexiconJson;

// A recording of `seconds` of a 220 Hz tone at `sampleRate`, as 16-bit WAV.
void writeReferenceWav(const std::filesystem::path& file, double seconds, int sampleRate = 24000);

}  // namespace ostrel::testing
