#pragma once

#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderState.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtModelInference.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/TokenLanguageFilter.hpp"

namespace ostrel {

// One window's decoding result. The four lists always have the same length.
struct TdtHypothesis {
    float score = 0;
    std::vector<int> ySequence;
    std::optional<TdtDecoderState> decState;
    std::vector<int> timestamps;  // global encoder-frame index of each token
    std::vector<int> tokenDurations;
    std::vector<float> tokenConfidences;
    std::optional<int> lastToken;
    // The prediction network's output for `lastToken`, the last token fed; none when none was
    // fed. The caller's state does not keep it (see decodeWithTimings); a caller that carries
    // the recurrent state on without feeding that token again can.
    std::shared_ptr<platform::ml::MultiArray> lastFedProjection;
};

// The greedy token-and-duration decoder. Built per window; not shared between concurrent calls.
class TdtDecoderV3 {
public:
    explicit TdtDecoderV3(ASRConfig config);

    const ASRConfig& config() const noexcept { return config_; }

    // Decodes one window of encoder output, starting from and advancing `decoderState`.
    // Throws ASRError.processingFailed for malformed model outputs, the model runtime's errors
    // unchanged, and platform::Cancelled when `stop` is requested (checked before every step).
    TdtHypothesis decodeWithTimings(const std::shared_ptr<platform::ml::MultiArray>& encoderOutput,
                                    int encoderSequenceLength, int actualAudioFrames,
                                    const platform::ml::Model& decoderModel, const platform::ml::Model& jointModel,
                                    TdtDecoderState& decoderState, int contextFrameAdjustment, bool isLastChunk,
                                    int globalFrameOffset, std::optional<Language> language,
                                    const Vocabulary* vocabulary, std::optional<int> emitTokensAfterGlobalFrame,
                                    std::optional<int> initialTimeIndexOverride, std::stop_token stop = {});

    // The script filter hook: replaces a token whose piece is not in the language's script.
    static void tokenLanguageFilter(int& label, float& score, const std::optional<std::vector<int>>& topKIds,
                                    const std::optional<std::vector<float>>& topKLogits,
                                    std::optional<Language> language, const Vocabulary* vocabulary, int blankId);
    // Re-picks a token of the English blocklist among the top-K candidates.
    static void applyEnglishBlocklist(int& label, float& score, const std::optional<std::vector<int>>& topKIds,
                                      const std::optional<std::vector<float>>& topKLogits,
                                      const Vocabulary* vocabulary, int blankId);
    static const std::set<int>& englishBlocklistIds();

private:
    AppLogger logger_{"TDT"};
    ASRConfig config_;
    TdtModelInference modelInference_;
};

// The front for joints without top-K outputs (v2, tdtCtc110m): blank 1024, no language, no vocabulary.
class TdtDecoderV2 {
public:
    explicit TdtDecoderV2(ASRConfig config);
    const ASRConfig& config() const noexcept { return config_; }

    TdtHypothesis decodeWithTimings(const std::shared_ptr<platform::ml::MultiArray>& encoderOutput,
                                    int encoderSequenceLength, int actualAudioFrames,
                                    const platform::ml::Model& decoderModel, const platform::ml::Model& jointModel,
                                    TdtDecoderState& decoderState, int contextFrameAdjustment, bool isLastChunk,
                                    int globalFrameOffset, std::optional<int> emitTokensAfterGlobalFrame,
                                    std::optional<int> initialTimeIndexOverride, std::stop_token stop = {});

private:
    ASRConfig config_;
};

}  // namespace ostrel
