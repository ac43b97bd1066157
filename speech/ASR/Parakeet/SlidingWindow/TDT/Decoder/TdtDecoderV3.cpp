#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderV3.hpp"

#include <algorithm>
#include <cmath>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Shared/ASRConstants.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

float clampConfidence(float p) {
    if (!std::isfinite(p)) return 0.0f;
    return std::clamp(p, 0.0f, 1.0f);
}

void checkCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::Cancelled();
}

bool isPunctuationToken(int token) {
    const auto& p = ASRConstants::punctuationTokens();
    return std::find(p.begin(), p.end(), token) != p.end();
}

// The arrays, provider and backings of one decoding call, reused for every frame.
struct WorkingSet {
    std::shared_ptr<MultiArray> targets, targetLength, encoderStep, decoderStep;
    std::int64_t encoderStride = 1;
    float* encoderPtr = nullptr;
    std::unique_ptr<ReusableJointInputProvider> provider;
    std::shared_ptr<MultiArray> tokenIdBacking, tokenProbBacking, durationBacking;

    explicit WorkingSet(int hiddenSize) {
        targets = MultiArray::make({1, 1}, MultiArrayDataType::int32);
        targetLength = MultiArray::make({1}, MultiArrayDataType::int32);
        targetLength->dataAs<std::int32_t>()[0] = 1;
        encoderStep = ANEMemoryUtils::createAlignedArray({1, hiddenSize, 1}, MultiArrayDataType::float32, true);
        encoderStride = encoderStep->strides()[1];
        encoderPtr = encoderStep->dataAs<float>();
        decoderStep = ANEMemoryUtils::createAlignedArray({1, 640, 1}, MultiArrayDataType::float32, true);
        provider = std::make_unique<ReusableJointInputProvider>(encoderStep, decoderStep);
        tokenIdBacking = MultiArray::make({1, 1, 1}, MultiArrayDataType::int32);
        tokenProbBacking = MultiArray::make({1, 1, 1}, MultiArrayDataType::float32);
        durationBacking = MultiArray::make({1, 1, 1}, MultiArrayDataType::int32);
    }
};

}  // namespace

TdtDecoderV3::TdtDecoderV3(ASRConfig config) : config_(std::move(config)) {}

const std::set<int>& TdtDecoderV3::englishBlocklistIds() {
    static const std::set<int> ids{506,  1502, 575,  1976, 2530, 1180, 3247, 1868, 1050, 7603, 1974,
                                   5831, 1647, 3109, 924,  4020, 4250, 1714, 4908, 4223, 6167, 2783,
                                   4396, 3357, 4611, 3470, 6843, 4333, 4980, 1491, 3592, 2681, 1960,
                                   547,  2336, 750,  1842, 3285, 3629, 1103, 4384, 1535, 4421, 5726};
    return ids;
}

void TdtDecoderV3::tokenLanguageFilter(int& label, float& score, const std::optional<std::vector<int>>& topKIds,
                                       const std::optional<std::vector<float>>& topKLogits,
                                       std::optional<Language> language, const Vocabulary* vocabulary, int blankId) {
    if (label == blankId || !language || !vocabulary || !topKIds || !topKLogits) return;
    if (topKIds->empty() || vocabulary->empty()) return;
    const auto it = vocabulary->find(label);
    if (it == vocabulary->end()) return;
    const Script script = language::script(*language);
    const std::string stripped = TokenLanguageFilter::stripWordMarks(it->second);
    if (stripped.empty() || TokenLanguageFilter::matches(stripped, script)) return;
    if (const auto choice = TokenLanguageFilter::filterTopK(*topKIds, *topKLogits, *vocabulary, script)) {
        label = choice->tokenId;
        score = clampConfidence(choice->probability);
    }
}

void TdtDecoderV3::applyEnglishBlocklist(int& label, float& score, const std::optional<std::vector<int>>& topKIds,
                                         const std::optional<std::vector<float>>& topKLogits,
                                         const Vocabulary* vocabulary, int blankId) {
    if (label == blankId || !englishBlocklistIds().count(label)) return;
    if (!topKIds || !topKLogits || !vocabulary) return;
    const std::size_t n = std::min(topKIds->size(), topKLogits->size());
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < n; ++i) {
        const int id = (*topKIds)[i];
        if (id == blankId || englishBlocklistIds().count(id)) continue;
        const auto it = vocabulary->find(id);
        if (it == vocabulary->end()) continue;
        const std::string stripped = TokenLanguageFilter::stripWordMarks(it->second);
        if (!stripped.empty() && !TokenLanguageFilter::matches(stripped, Script::latin)) continue;
        if (!best || (*topKLogits)[i] > (*topKLogits)[*best]) best = i;
    }
    if (!best) return;
    const float m = *std::max_element(topKLogits->begin(), topKLogits->begin() + static_cast<std::ptrdiff_t>(n));
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += std::exp((*topKLogits)[i] - m);
    label = (*topKIds)[*best];
    score = sum > 0 ? std::exp((*topKLogits)[*best] - m) / sum : 0.0f;
}

TdtHypothesis TdtDecoderV3::decodeWithTimings(const std::shared_ptr<MultiArray>& encoderOutput, int encoderSequenceLength,
                                              int actualAudioFrames, const platform::ml::Model& decoderModel,
                                              const platform::ml::Model& jointModel, TdtDecoderState& state,
                                              int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                                              std::optional<Language> language, const Vocabulary* vocabulary,
                                              std::optional<int> emitAfter, std::optional<int> initialTimeIndexOverride,
                                              std::stop_token stop) {
    TdtHypothesis hyp;
    hyp.decState = state;
    if (encoderSequenceLength < 2) return hyp;
    const EncoderFrameView view(encoderOutput, encoderSequenceLength, config_.encoderHiddenSize);

    const TdtConfig& tdt = config_.tdtConfig;
    const int blank = tdt.blankId;
    const int E = std::min(actualAudioFrames, encoderSequenceLength);
    const int L = E - 1;
    int t0 = 0;
    if (initialTimeIndexOverride) t0 = *initialTimeIndexOverride;
    else if (!state.timeJump) t0 = contextFrameAdjustment;
    else if (*state.timeJump == 0 && contextFrameAdjustment == 0) t0 = 25;
    else t0 = std::max(0, *state.timeJump + contextFrameAdjustment);
    if (t0 >= E) return hyp;

    WorkingSet ws(config_.encoderHiddenSize);
    const auto entryProjection = state.predictorOutput;

    // One prediction-network step on `token`; the new recurrent state is written in place.
    auto runPredictionNetwork = [&](int token) {
        ws.targets->dataAs<std::int32_t>()[0] = token;
        modelInference_.predictionOptions.outputBackings.clear();
        modelInference_.predictionOptions.outputBackings.emplace("h_out", state.hiddenState);
        modelInference_.predictionOptions.outputBackings.emplace("c_out", state.cellState);
        const DictionaryFeatureProvider input({{"targets", FeatureValue(ws.targets)},
                                               {"target_length", FeatureValue(ws.targetLength)},
                                               {"h_in", FeatureValue(state.hiddenState)},
                                               {"c_in", FeatureValue(state.cellState)}});
        const auto result = decoderModel.prediction(input, modelInference_.predictionOptions);
        state.update(result);
        return extractFeatureValue(result, "decoder", "Invalid decoder output");
    };
    auto joint = [&](int frame, bool needsTopK) {
        return modelInference_.runJointPrepared(view, frame, *ws.decoderStep, jointModel, *ws.encoderStep, ws.encoderPtr,
                                                ws.encoderStride, *ws.provider, ws.tokenIdBacking, ws.tokenProbBacking,
                                                ws.durationBacking, needsTopK);
    };
    auto prepareProjection = [&](int label) {
        const auto projection = state.predictorOutput ? state.predictorOutput : runPredictionNetwork(label);
        TdtModelInference::normalizeDecoderProjection(*projection, ws.decoderStep);
    };
    const bool wantsTopK = language.has_value();
    auto filter = [&](const JointDecision& jd, int& token, float& confidence) {
        token = jd.token;
        confidence = clampConfidence(jd.probability);
        tokenLanguageFilter(token, confidence, jd.topKIds, jd.topKLogits, language, vocabulary, blank);
        if (language == Language::french && jd.topKIds && jd.topKLogits && vocabulary)
            applyEnglishBlocklist(token, confidence, jd.topKIds, jd.topKLogits, vocabulary, blank);
    };
    auto append = [&](int token, float confidence, int globalFrame, int duration) {
        if (emitAfter && globalFrame < *emitAfter) return;
        hyp.ySequence.push_back(token);
        hyp.score += confidence;
        hyp.timestamps.push_back(globalFrame);
        hyp.tokenConfidences.push_back(confidence);
        hyp.tokenDurations.push_back(duration);
    };

    if (!state.lastToken && !state.predictorOutput) {
        state.hiddenState->fill(0);
        state.cellState->fill(0);
        state.predictorOutput = runPredictionNetwork(blank);
    }

    int label = state.lastToken.value_or(blank);
    int tokensFound = 0;
    int symbolsAtFrame = 0;
    int lastEmissionFrame = -1;
    const int S = tdt.maxSymbolsPerStep;
    int t = t0;
    int n = t0;
    while (t < E) {
        checkCancelled(stop);
        prepareProjection(label);
        int token = 0;
        float confidence = 0;
        JointDecision jd = joint(t, wantsTopK);
        filter(jd, token, confidence);
        int d = TdtDurationMapping::mapDurationBin(jd.durationBin, tdt.durationBins);
        int advance = token == blank ? std::max(1, d)
                      : d == 0       ? (t == lastEmissionFrame && symbolsAtFrame > 0 ? 1 : 0)
                                     : d;
        n = t + advance;
        while (n < E && token == blank) {
            t = n;
            checkCancelled(stop);
            jd = joint(t, wantsTopK);
            filter(jd, token, confidence);
            d = TdtDurationMapping::mapDurationBin(jd.durationBin, tdt.durationBins);
            advance = token == blank ? std::max(1, d) : d;
            n = t + advance;
        }
        if (n >= E || token == blank) {
            t = n;
            break;
        }
        if (++tokensFound > tdt.maxTokensPerChunk) break;
        append(token, confidence, t + globalFrameOffset, advance);
        hyp.lastToken = token;
        label = token;
        state.predictorOutput = runPredictionNetwork(token);
        bool forced = false;
        if (t == lastEmissionFrame) {
            ++symbolsAtFrame;
            forced = symbolsAtFrame >= S;
        } else if (S > 1) {
            symbolsAtFrame = 1;
            lastEmissionFrame = t;
        } else {
            forced = true;
        }
        if (forced) {
            n = std::min(L, n + 1);
            symbolsAtFrame = 0;
            lastEmissionFrame = -1;
        }
        t = n;
    }

    if (isLastChunk && S >= 1) {
        int u = n;
        int flushLabel = hyp.lastToken.value_or(blank);
        int consecutiveBlanks = 0;
        const int C = view.count();
        for (int iteration = 0; iteration < S && consecutiveBlanks < tdt.consecutiveBlankLimit; ++iteration) {
            checkCancelled(stop);
            const int candidates[3] = {std::min(C - 1, u), std::min(C - 1, L), std::min(C - 1, std::max(E - 2, 0))};
            const int frame = candidates[iteration % 3];
            prepareProjection(flushLabel);
            const JointDecision jd = joint(frame, wantsTopK);
            const int token = jd.token;
            const float confidence = clampConfidence(jd.probability);
            const int d = TdtDurationMapping::mapDurationBin(jd.durationBin, tdt.durationBins);
            if (token == blank) {
                ++consecutiveBlanks;
            } else {
                append(token, confidence, globalFrameOffset + std::min(L, u), d);
                hyp.lastToken = token;
                flushLabel = token;
                state.predictorOutput = runPredictionNetwork(token);
                consecutiveBlanks = 0;
            }
            u = std::min(E, u + std::max(1, d));
        }
    }

    // The working copy keeps the entry's token, projection and jump with the advanced arrays.
    hyp.decState->hiddenState = state.hiddenState;
    hyp.decState->cellState = state.cellState;
    // The caller's state gets the advanced arrays with the projection it came in with; a window
    // ending on a punctuation mark hands on none, so the next one runs the network on its token.
    if (hyp.lastToken) hyp.lastFedProjection = state.predictorOutput;
    state.predictorOutput = entryProjection;
    if (hyp.lastToken) state.lastToken = hyp.lastToken;
    if (state.lastToken && isPunctuationToken(*state.lastToken)) state.predictorOutput.reset();
    if (isLastChunk) state.timeJump.reset();
    else state.timeJump = n - E;
    return hyp;
}

TdtDecoderV2::TdtDecoderV2(ASRConfig config) : config_(std::move(config)) {
    if (config_.tdtConfig.blankId != 1024) config_.tdtConfig.blankId = 1024;
}

TdtHypothesis TdtDecoderV2::decodeWithTimings(const std::shared_ptr<MultiArray>& encoderOutput, int encoderSequenceLength,
                                              int actualAudioFrames, const platform::ml::Model& decoderModel,
                                              const platform::ml::Model& jointModel, TdtDecoderState& decoderState,
                                              int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                                              std::optional<int> emitAfter, std::optional<int> initialTimeIndexOverride,
                                              std::stop_token stop) {
    TdtDecoderV3 decoder(config_);
    return decoder.decodeWithTimings(encoderOutput, encoderSequenceLength, actualAudioFrames, decoderModel, jointModel,
                                     decoderState, contextFrameAdjustment, isLastChunk, globalFrameOffset, std::nullopt,
                                     nullptr, emitAfter, initialTimeIndexOverride, std::move(stop));
}

}  // namespace ostrel
