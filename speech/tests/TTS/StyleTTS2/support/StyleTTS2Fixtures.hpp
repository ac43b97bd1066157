#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::testing {

// Scripted StyleTTS2 stage models (each bundle with its "coremldata.bin"):
// - text_encoder: the ids as floats, [1, 1, N];
// - bert (57 and the buckets): outputs declared as (d_en, bert_dur), both the ids as floats;
// - ref_encoder: the mean of the mel plus 1 + 0.001 i, [1, 256];
// - sampler: noise_init as the sampled style;
// - duration_predictor: d = d_en, logits that give each token min(id, 8) frames (at least 1);
// - fused_f0n_har_source: F0 = the channel sum of en, N = F0 / 2, har = F0;
// - decoder_pre: [F0, N] tiled over 512 channels;
// - decoder_upsample: 0.001 x the channel mean, 150 times over (300 samples a frame), or
//   exactly `fixedSamples` zeros when given.
struct StyleTTS2ModelOptions {
    std::optional<int> fixedSamples;
};
void writeStyleTTS2Models(const std::filesystem::path& folder, const StyleTTS2ModelOptions& options = {});

// The English G2P files (scripted models that answer "h" "ə" for any word) and a lexicon
// with "hello", "world" and the letter names of A, B, I.
void writeKokoroAssets(const std::filesystem::path& folder);
extern const char* const kStyleTTS2LexiconJson;

// A recording of `seconds` of a 220 Hz tone at `sampleRate`, as 16-bit WAV.
void writeReferenceWav(const std::filesystem::path& file, double seconds, int sampleRate = 24000);

}  // namespace ostrel::testing
