#pragma once

// Tiny Cohere model sets for tests. The encoder hands on a [1, 438, 4] slice of its features.
// The decoder adds 1 to every key cache and returns the value caches as they are, so the first
// key-cache element counts the steps; its logits pick script[step]. A test thus scripts the
// token chosen at every step (steps 0 to 8 feed the prompt; their choices are dropped).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {

struct TinyCohereOptions {
    std::vector<int> script;      // the choice at each step (0 beyond)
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
