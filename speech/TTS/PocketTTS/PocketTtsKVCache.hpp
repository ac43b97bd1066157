#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speech/TTS/PocketTTS/PocketTtsLayerKeys.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceData.hpp"

#include "platform/ml/FeatureProvider.hpp"

namespace platform::ml {
class Model;
}  // namespace platform::ml

namespace ostrel::PocketTtsSynthesizer {

using Tensor = std::shared_ptr<platform::ml::MultiArray>;

// The key/value caches carried from one prediction to the next. Copies share the tensors;
// cloneKVCacheState makes an independent copy.
struct KVCacheState {
    std::vector<Tensor> caches;
    std::optional<std::vector<Tensor>> vCaches;
    std::vector<Tensor> positions;
    // Cache rows in use, counted here so that nothing is ever written past the capacity.
    int filledRows = 0;
    // The arrays the step before last returned, held for the next step to write its cache
    // outputs into (two sets trade places instead of a new set every step). Never shared.
    std::vector<Tensor> spareCaches;
    std::vector<Tensor> spareVCaches;
};

struct FlowLMStepResult {
    Tensor transformerOut;
    float eosLogit = 0;
};

KVCacheState emptyKVCacheState(int layers, bool splitKV);
KVCacheState kvCacheStateFromSnapshot(const PocketTtsVoiceCacheSnapshot& snapshot, int layers, bool splitKV);
KVCacheState cloneKVCacheState(const KVCacheState& state);

Tensor createConditioningToken(const std::vector<float>& values, std::size_t offset, int dim);
void addCacheInputs(std::map<std::string, platform::ml::FeatureValue>& features, const KVCacheState& state, int layers);
// Gives every array input in the element type the model declares for it: a cache one model returned
// in 16-bit floats goes on into a model that reads 32-bit ones, and the other way round.
void matchDeclaredInputTypes(std::map<std::string, platform::ml::FeatureValue>& features, const platform::ml::Model& model);
void extractCacheOutputs(const platform::ml::DictionaryFeatureProvider& result, KVCacheState& state,
                         const PocketTtsLayerKeys& keys, const std::string& modelLabel);

// True while one more row (one more generated frame) fits in the cache.
bool hasFreeCacheRow(const KVCacheState& state);
// Throws processingFailed when `rows` more rows would not fit in the cache.
void reserveCacheRows(KVCacheState& state, int rows);

void runCondPrefill(const std::vector<float>& flatConditioning, int tokenCount, KVCacheState& state,
                    const platform::ml::Model& model, const PocketTtsLayerKeys& keys);
FlowLMStepResult runFlowLMStep(const Tensor& sequence, const Tensor& bosEmb, KVCacheState& state,
                               const platform::ml::Model& model, const PocketTtsLayerKeys& keys);
// One cond_step prediction of one 1024-value token.
void runCondStep(const std::vector<float>& values, std::size_t offset, KVCacheState& state,
                 const platform::ml::Model& model, const PocketTtsLayerKeys& keys);

KVCacheState prefillKVCache(const PocketTtsVoiceData& voice, const std::vector<std::vector<float>>& textEmbeddings,
                            const std::optional<std::vector<float>>& bosBeforeVoice, const platform::ml::Model& model,
                            const PocketTtsLayerKeys& layerKeys, const platform::ml::Model& prefillModel,
                            const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useFastPrefill);

}  // namespace ostrel::PocketTtsSynthesizer
