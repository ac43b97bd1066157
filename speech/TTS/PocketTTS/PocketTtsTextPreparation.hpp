#pragma once

#include <string>
#include <vector>

#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceData.hpp"

namespace ostrel::PocketTtsSynthesizer {

struct TextChunk {
    std::string text;
    bool isMidSentence = false;
    bool operator==(const TextChunk&) const = default;
};

struct NormalizedText {
    std::string text;
    int framesAfterEos = 1;
};

std::vector<TextChunk> chunkTextWithMetadata(const std::string& text, const SentencePieceTokenizer& tokenizer,
                                             int maxTokens, PocketTtsLanguage language);
std::vector<std::string> splitSentences(const std::string& text, PocketTtsLanguage language);
std::vector<std::string> splitOversizedSentence(const std::string& sentence, const SentencePieceTokenizer& tokenizer,
                                                int maxTokens);
std::vector<std::string> splitAtClauseBoundaries(const std::string& text);
std::vector<std::string> splitAtWordBoundaries(const std::string& text, const SentencePieceTokenizer& tokenizer,
                                               int maxTokens);
NormalizedText normalizeText(const std::string& text, bool isMidSentence, PocketTtsLanguage language);
std::vector<std::vector<float>> embedTokens(const std::vector<int>& ids, const PocketTtsConstantsBundle& constants);
int estimateMaxFrames(const std::string& text);

}  // namespace ostrel::PocketTtsSynthesizer
