#pragma once

// Tiny Cohere model sets for tests.
//
// The encoder's "hidden_states" is [1, 438, 4]: channel 0 marks the encoder frames that
// "feature_length" makes valid (ceil(length x 438 / 3500), 1 to 438), channel 1 holds the sum of
// the features the encoder finds at or beyond "feature_length" (0 when the front end padded
// with zeros where it should, NaN when a feature is not finite), channels 2 and 3 are features of bands 0 and 1.
//
// The decoder adds 1 to every key and every value cache. Its logits peak at
//   (script[position_id] + input_id + 5 x (sum of the first element of the 16 caches - 16 x position_id)
//    + 3 x (zeros in "attention_mask" - position_id - 1) + 11 x [the zeros of "cross_attention_mask"
//    are not the valid frames channel 0 marks] + 13 x [channel 1 is not 0, NaN included]) mod 64,
// so a stale cache, a wrong position, token or mask moves the choice. The script is made from the
// choice wanted at every step (steps 0 to 8 feed the prompt; their choices are dropped), the
// token a correct pipeline feeds at each step being the prompt's, then the choice before.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "speech/ASR/Cohere/CohereAsrConfig.hpp"

namespace ostrel::testing {

struct TinyCohereOptions {
    std::vector<int> script;      // the choice at each step (0 beyond)
    CohereAsrConfig::Language language = CohereAsrConfig::Language::english;  // whose prompt is fed
    bool v1 = false;              // the growing self-attention mask and the v1 file name
    bool cacheExternal = true;    // false: the decoder has no "k_cache_0" input
    bool halfLogits = false;
    bool float32Caches = false;   // caches declared as float32 instead of float16
};

constexpr int kTinyCohereV = 64;

// 5 "▁caf", 6 "<0xC3>", 7 "<0xA9>", 8 "▁ok", 9 "<|emo|>", 10 "▁bonjour", 11 "▁le", 12 "▁monde",
// 13 "<0xFF>", 14 "<0xZZ>", 15 "<0x41", 16 "!"
std::map<std::int64_t, std::string> tinyCohereVocabulary();

// "cohere_encoder.mlmodelc", the decoder of the variant and "vocab.json" in `folder`.
void writeTinyCohereModelSet(const std::filesystem::path& folder, const TinyCohereOptions& options = {});

}  // namespace ostrel::testing
