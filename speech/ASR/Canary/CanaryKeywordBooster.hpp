#pragma once

#include <memory>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcKeywordSpotter.hpp"

namespace ostrel {

class CtcTokenizer;

// Corrects a finished Canary transcript towards the caller's custom vocabulary: terms that the
// auxiliary CTC model spots in the same audio replace the most similar run of words or, when
// asked, are inserted where their detection time falls. Holds no state between calls.
struct CanaryKeywordBooster {
    struct Result {
        std::string text;
        std::vector<std::string> detected;  // every term with an accepted detection, once, sorted
        std::vector<std::string> applied;   // terms written into the text, in order
    };

    std::shared_ptr<const CtcKeywordSpotter> spotter;
    std::shared_ptr<const CtcTokenizer> tokenizer;
    float minScore = 0;
    float minSimilarity = 0;
    float maxSimilarity = 0.97f;  // a window this similar already says the term
    bool insertOnMiss = false;
    float insertScoreFloor = 0;

    // Fetches (when missing) and loads the 110M auxiliary CTC model and its tokenizer.
    static CanaryKeywordBooster load(float minScore, float minSimilarity, bool insertOnMiss, float insertScoreFloor);

    // Throws the spotter's errors.
    Result boost(const std::string& transcript, const std::vector<float>& audioSamples,
                 const CustomVocabularyContext& vocabulary) const;

    // Lower case, punctuation removed.
    static std::string normalize(const std::string& text);

private:
    CustomVocabularyContext tokenized(const CustomVocabularyContext& vocabulary) const;
};

}  // namespace ostrel
