#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::testing::mandarin {

// A compiled g2pW stand-in in `folder`: int32 inputs "input_ids", "attention_mask",
// "token_type_ids" [1, L] and "target_position" [1]; its output (named `outputName`) is the
// fixed score list `logits` plus target_position × `positionSlope[k]` on class k (none when empty),
// its ranking turned over (scores × -99) unless the sentence is as the tokenizer makes it: [CLS]
// first, [SEP] at the attention mask's last one, the mask on every non-padding token, token types
// 0 and a character's token ([UNK] included) at the target position.
void writeG2pwBundle(const std::filesystem::path& folder, const std::vector<float>& logits,
                     const std::string& outputName = "logits", std::vector<float> positionSlope = {});

// "[PAD]", "[UNK]", "[CLS]", "[SEP]" then one token per line of `tokens`.
std::string vocabText(const std::vector<std::string>& tokens);

// The Kokoro Mandarin vocabulary of the tests: punctuation, tone digits, every initial and
// final character, ids below 128.
std::string vocabJson();

// A complete Mandarin repository folder ("ANE-zh"): stage bundles, vocab.json, voices/zf_001.bin,
// g2p/ with the pinyin dictionary (你 nǐ, 好 hǎo|hào, 世 shì, 界 jiè, the phrase 世界) and the
// segmenter tables, and g2pw/ with a polyphone model whose scores favour 好 ㄏㄠˋ when
// `favourFourthTone` is set (ㄏㄠˇ otherwise).
void writeMandarinRepo(const std::filesystem::path& repoDir, const std::vector<float>& durationTable,
                       bool favourFourthTone = false);

}  // namespace ostrel::testing::mandarin
