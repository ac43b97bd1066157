#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/Repo.hpp"

namespace ostrel {

// Fixed limits, names and voice lists of the Kokoro synthesiser.
namespace KokoroAneConstants {
inline constexpr int sampleRate = 24000;
inline constexpr std::int32_t bosTokenId = 0;
inline constexpr std::int32_t eosTokenId = 0;
inline constexpr int maxInputTokens = 512;
inline constexpr int maxPhonemeLength = 510;
inline constexpr int voicePackRows = 510;
inline constexpr int voicePackCols = 256;
inline constexpr int maxAcousticFrames = 2000;
inline constexpr float defaultSpeed = 1.0f;
inline constexpr std::string_view defaultVoice = "af_heart";
inline constexpr std::string_view defaultVoiceMandarin = "zf_001";
inline constexpr std::string_view defaultVoiceJapanese = "jf_alpha";

const std::vector<std::string>& englishVoices();   // 54 names
const std::vector<std::string>& mandarinVoices();  // 103 names
const std::vector<std::string>& japaneseVoices();  // 5 names

// The Mandarin front-end's assets; each local name equals its remote twin.
inline constexpr std::string_view g2pRemoteRepo = "Brenvale/kokoro-82m-coreml";
inline constexpr std::string_view g2pRemoteSubdir = "ANE-zh/assets";
inline constexpr std::string_view g2pSubdir = "g2p";
inline constexpr std::string_view g2pPinyinSingleFile = "pinyin_single.bin";
inline constexpr std::string_view g2pPinyinSingleRemoteFile = "pinyin_single.bin";
inline constexpr std::string_view g2pPinyinPhrasesFile = "pinyin_phrases.bin";
inline constexpr std::string_view g2pPinyinPhrasesRemoteFile = "pinyin_phrases.bin";
inline constexpr std::string_view jiebaHmmStartFile = "jieba_hmm_start.bin";
inline constexpr std::string_view jiebaHmmStartRemoteFile = "jieba_hmm_start.bin";
inline constexpr std::string_view jiebaHmmTransFile = "jieba_hmm_trans.bin";
inline constexpr std::string_view jiebaHmmTransRemoteFile = "jieba_hmm_trans.bin";
inline constexpr std::string_view jiebaHmmEmitFile = "jieba_hmm_emit.bin";
inline constexpr std::string_view jiebaHmmEmitRemoteFile = "jieba_hmm_emit.bin";
inline constexpr std::string_view g2pwRemoteSubdir = "ANE-zh/g2pw";
inline constexpr std::string_view g2pwSubdir = "g2pw";
inline constexpr std::string_view g2pwModelBundle = "g2pw.mlmodelc";
inline constexpr std::string_view g2pwVocabFile = "vocab.txt";
inline constexpr std::string_view g2pwVocabRemoteFile = "vocab.txt";
inline constexpr std::string_view g2pwPolyphonicCharsFile = "POLYPHONIC_CHARS.txt";
inline constexpr std::string_view g2pwPolyphonicCharsRemoteFile = "POLYPHONIC_CHARS.txt";
}  // namespace KokoroAneConstants

// The three language variants, in declaration order.
enum class KokoroAneVariant { english, mandarin, japanese };

namespace kokoro_ane_variant {
inline constexpr std::array<KokoroAneVariant, 3> allCases{KokoroAneVariant::english, KokoroAneVariant::mandarin,
                                                          KokoroAneVariant::japanese};
std::string rawValue(KokoroAneVariant v);
// Exact, case-sensitive match; anything else gives none.
std::optional<KokoroAneVariant> fromRawValue(std::string_view raw);
Repo repo(KokoroAneVariant v);
std::string defaultVoice(KokoroAneVariant v);
// Whether the variant's ".bin" voice packs sit in a "voices/" folder of its repository.
bool useVoicesSubdir(KokoroAneVariant v);
const std::vector<std::string>& knownVoices(KokoroAneVariant v);
}  // namespace kokoro_ane_variant

}  // namespace ostrel
