#pragma once

#include "platform/Error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

class NeuTtsBpeTokenizer;

// The NeuTTS prompt: text part (reference transcript and new text) followed by the reference
// recording's speech codes; and generated ids back to codec codes.
namespace NeuTtsPrompt {

struct SpeakerReference {
    std::vector<std::int64_t> codes;
    std::string text;

    // Reads the JSON form {"codes": [...], "text": "..."}; throws nlohmann's error when a member
    // is missing or has the wrong type.
    static SpeakerReference fromJson(const std::string& json);
    std::string toJson() const;
};

enum class PromptErrorCase {
    unknownSpeaker,
    unknownEmotion,
    missingSpecialToken,
    promptTooLong,
    invalidReferenceCode,
    unreadableSpeakerReference
};
class PromptError : public platform::CaseError<PromptErrorCase> {
public:
    static PromptError unknownSpeaker(const std::string& speaker);
    static PromptError unknownEmotion(const std::string& emotion);
    static PromptError missingSpecialToken(const std::string& token);
    static PromptError promptTooLong(std::int64_t length, int limit);
    // A reference code outside 0 to 65535 (its speech-token id would be meaningless).
    static PromptError invalidReferenceCode(std::int64_t code);
    // A speaker reference file in the cache that does not decode (`detail`: the decoder's words).
    static PromptError unreadableSpeakerReference(const std::string& file, const std::string& detail);

private:
    using CaseError::CaseError;
};

// Straight quotes for curly ones, then Unicode normalisation form KC.
std::string normalizeText(const std::string& text);
// The token's id among the added tokens, else in the vocabulary; throws missingSpecialToken.
int special(const NeuTtsBpeTokenizer& tokenizer, const std::string& token);
std::vector<int> buildIds(const NeuTtsBpeTokenizer& tokenizer, const std::string& text,
                          const SpeakerReference& reference, const std::string& emotion);
std::vector<int> extractCodes(const NeuTtsBpeTokenizer& tokenizer, const std::vector<int>& ids);

}  // namespace NeuTtsPrompt
}  // namespace ostrel
