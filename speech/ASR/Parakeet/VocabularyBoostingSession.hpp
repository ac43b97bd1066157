#pragma once

#include <optional>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"

namespace ostrel {

// What a recogniser needs to boost a user's vocabulary: hand it a finished transcript, its
// token timings and its audio; it spots the terms with the auxiliary CTC model and writes them
// over similar-sounding words where the audio favours them.
class VocabularyBoostingSession {
public:
    // Terms without CTC ids are tokenised with the "tokenizer.json" of the model folder (default:
    // the cache folder of the models' variant); throws the tokenizer's errors.
    VocabularyBoostingSession(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                              const std::optional<VocabularyRescorer::Config>& config = std::nullopt,
                              const std::optional<std::filesystem::path>& ctcModelDirectory = std::nullopt);

    // The boosted transcript and the terms heard, or none when nothing was detected or replaced
    // (or the spotter failed, which is logged).
    std::optional<VocabularyRescorer::RescoreOutput> rescore(const std::string& text,
                                                             const std::vector<TokenTiming>& tokenTimings,
                                                             const std::vector<float>& audioSamples) const;

    const CustomVocabularyContext& vocabulary() const noexcept { return vocabulary_; }
    const ContextBiasingConstants::VocabSizeConfig& vocabSizeConfig() const noexcept { return vocabSizeConfig_; }
    const VocabularyRescorer& rescorer() const noexcept { return *rescorer_; }

    static const VocabularyRescorer::Config& itnDefaultConfig();

private:
    AppLogger logger_{"VocabBoosting"};
    CustomVocabularyContext vocabulary_;
    std::optional<CtcKeywordSpotter> spotter_;
    std::optional<VocabularyRescorer> rescorer_;
    ContextBiasingConstants::VocabSizeConfig vocabSizeConfig_;
};

}  // namespace ostrel
