#include "speech/TTS/PocketTTS/PocketTtsKVCache.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ml/Model.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"

namespace ostrel::PocketTtsSynthesizer {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {
constexpr std::int64_t kRows = PocketTtsConstants::kvCacheMaxLen;
constexpr std::int64_t kRowValues = 1024;

const AppLogger& logger() {
    static const AppLogger l("PocketTtsSynthesizer");
    return l;
}

Tensor zeros(std::vector<std::int64_t> shape) { return MultiArray::make(std::move(shape), MultiArrayDataType::float32); }

Tensor scalarTensor(float v) {
    auto t = zeros({1});
    t->dataAs<float>()[0] = v;
    return t;
}

std::string layer(const char* name, int i) { return name + std::to_string(i); }
}  // namespace

KVCacheState emptyKVCacheState(int layers, bool splitKV) {
    KVCacheState state;
    if (splitKV) state.vCaches.emplace();
    for (int i = 0; i < layers; ++i) {
        if (splitKV) {
            state.caches.push_back(zeros({1, kRows, 16, 64}));
            state.vCaches->push_back(zeros({1, kRows, 16, 64}));
        } else {
            state.caches.push_back(zeros({2, 1, kRows, 16, 64}));
        }
        state.positions.push_back(scalarTensor(0));
    }
    return state;
}

KVCacheState kvCacheStateFromSnapshot(const PocketTtsVoiceCacheSnapshot& snapshot, int layers, bool splitKV) {
    if (static_cast<int>(snapshot.layers.size()) != layers)
        throw PocketTTSError::processingFailed("voice snapshot layer count " + std::to_string(snapshot.layers.size()) +
                                               " != model layer count " + std::to_string(layers));
    const std::int64_t s = snapshot.cacheSeqLen;
    if (s > kRows)
        throw PocketTTSError::processingFailed("voice snapshot seqLen " + std::to_string(s) + " exceeds model capacity " +
                                               std::to_string(kRows));
    KVCacheState state;
    if (splitKV) state.vCaches.emplace();
    for (int i = 0; i < layers; ++i) {
        const auto& lc = snapshot.layers[static_cast<std::size_t>(i)];
        const std::int64_t half = s * kRowValues;
        if (static_cast<std::int64_t>(lc.cache.size()) != 2 * half)
            throw PocketTTSError::processingFailed("voice snapshot layer " + std::to_string(i) + " has " +
                                                   std::to_string(lc.cache.size()) + " floats, expected " +
                                                   std::to_string(2 * half));
        // The offset becomes the model's position: it must lie inside the filled rows.
        if (lc.offset < 0 || lc.offset > s)
            throw PocketTTSError::processingFailed("voice snapshot layer " + std::to_string(i) + " offset " +
                                                   std::to_string(lc.offset) + " is outside 0..." + std::to_string(s));
        const auto bytes = static_cast<std::size_t>(half) * sizeof(float);
        if (splitKV) {
            auto k = zeros({1, kRows, 16, 64});
            auto v = zeros({1, kRows, 16, 64});
            if (bytes) {
                std::memcpy(k->data(), lc.cache.data(), bytes);
                std::memcpy(v->data(), lc.cache.data() + half, bytes);
            }
            state.caches.push_back(k);
            state.vCaches->push_back(v);
        } else {
            auto c = zeros({2, 1, kRows, 16, 64});
            if (bytes) {
                std::memcpy(c->dataAs<float>(), lc.cache.data(), bytes);
                std::memcpy(c->dataAs<float>() + kRows * kRowValues, lc.cache.data() + half, bytes);
            }
            state.caches.push_back(c);
        }
        state.positions.push_back(scalarTensor(static_cast<float>(lc.offset)));
    }
    state.filledRows = snapshot.layers.empty() ? 0 : static_cast<int>(snapshot.layers[0].offset);
    return state;
}

namespace {
Tensor cloneTensor(const Tensor& t) {
    auto copy = MultiArray::make(t->shape(), t->dataType());
    if (t->isContiguous()) {
        std::memcpy(copy->data(), t->data(), static_cast<std::size_t>(t->count()) * platform::ml::elementSize(t->dataType()));
    } else {
        t->copyTo(*copy);
    }
    return copy;
}
}  // namespace

KVCacheState cloneKVCacheState(const KVCacheState& state) {
    KVCacheState out;
    for (const auto& t : state.caches) out.caches.push_back(cloneTensor(t));
    if (state.vCaches) {
        out.vCaches.emplace();
        for (const auto& t : *state.vCaches) out.vCaches->push_back(cloneTensor(t));
    }
    for (const auto& t : state.positions) out.positions.push_back(cloneTensor(t));
    out.filledRows = state.filledRows;
    return out;
}

Tensor createConditioningToken(const std::vector<float>& values, std::size_t offset, int dim) {
    if (offset + static_cast<std::size_t>(dim) > values.size())
        throw PocketTTSError::processingFailed("conditioning token at " + std::to_string(offset) + " needs " +
                                               std::to_string(dim) + " values, the list holds " +
                                               std::to_string(values.size()));
    auto t = zeros({1, 1, dim});
    std::memcpy(t->data(), values.data() + offset, static_cast<std::size_t>(dim) * sizeof(float));
    return t;
}

void addCacheInputs(std::map<std::string, platform::ml::FeatureValue>& features, const KVCacheState& state, int layers) {
    for (int i = 0; i < layers; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        if (state.vCaches) {
            features[layer("k_cache", i)] = state.caches[idx];
            features[layer("v_cache", i)] = (*state.vCaches)[idx];
        } else {
            features[layer("cache", i)] = state.caches[idx];
        }
        features[layer("position", i)] = state.positions[idx];
    }
}

void extractCacheOutputs(const platform::ml::DictionaryFeatureProvider& result, KVCacheState& state,
                         const PocketTtsLayerKeys& keys, const std::string& label) {
    for (std::size_t i = 0; i < keys.cacheKeys.size(); ++i) {
        auto cache = result.multiArray(keys.cacheKeys[i]);
        if (!cache) throw PocketTTSError::processingFailed("Missing " + label + " cache output: " + keys.cacheKeys[i]);
        auto position = result.multiArray(keys.positionKeys[i]);
        if (!position)
            throw PocketTTSError::processingFailed("Missing " + label + " position output: " + keys.positionKeys[i]);
        if (i < state.caches.size()) state.caches[i] = cache;
        if (i < state.positions.size()) state.positions[i] = position;
        if (keys.vCacheKeys) {
            auto v = result.multiArray((*keys.vCacheKeys)[i]);
            if (!v) throw PocketTTSError::processingFailed("Missing " + label + " v-cache output: " + (*keys.vCacheKeys)[i]);
            if (state.vCaches && i < state.vCaches->size()) (*state.vCaches)[i] = v;
        }
    }
}

void matchDeclaredInputTypes(std::map<std::string, platform::ml::FeatureValue>& features, const platform::ml::Model& model) {
    for (auto& [name, value] : features) {
        if (value.type() != platform::ml::FeatureType::multiArray) continue;
        const auto* declared = model.description().input(name);
        const auto& array = value.multiArrayValue();
        if (!declared || declared->type != platform::ml::FeatureType::multiArray || !array ||
            array->dataType() == declared->dataType)
            continue;
        auto converted = MultiArray::make(array->shape(), declared->dataType);
        array->copyTo(*converted);
        value = converted;
    }
}

bool hasFreeCacheRow(const KVCacheState& state) { return state.filledRows < kRows; }

namespace {
// An array the model writes in full: its memory is not cleared first.
Tensor unfilled(const std::vector<std::int64_t>& shape, MultiArrayDataType type) {
    std::int64_t count = 1;
    for (auto d : shape) count *= d;
    auto* data = new std::byte[static_cast<std::size_t>(count) * platform::ml::elementSize(type)];
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t k = shape.size(); k-- > 1;) strides[k - 1] = strides[k] * shape[k];
    return std::make_shared<MultiArray>(data, shape, type, std::move(strides),
                                        [](void* p) { delete[] static_cast<std::byte*>(p); });
}

bool isFixedFloatShape(const std::vector<std::int64_t>& shape) {
    return !shape.empty() && std::all_of(shape.begin(), shape.end(), [](std::int64_t d) { return d > 0; });
}

// The array the prediction writes one cache output into, in the output's declared shape and element
// type: the spare when it is ours alone and of that shape and type, else a new one. Outputs of a shape
// the model leaves open come back new.
void bindOutput(platform::ml::PredictionOptions& options, const platform::ml::Model& model, const std::string& name,
                std::vector<Tensor>& spares, std::size_t layer) {
    const auto* declared = model.description().output(name);
    if (!declared || declared->type != platform::ml::FeatureType::multiArray || !isFixedFloatShape(declared->shape)) return;
    const auto& shape = declared->shape;
    Tensor backing;
    if (layer < spares.size() && spares[layer] && spares[layer].use_count() == 1 && spares[layer]->shape() == shape &&
        spares[layer]->dataType() == declared->dataType && spares[layer]->isContiguous())
        backing = std::move(spares[layer]);
    else
        backing = unfilled(shape, declared->dataType);
    options.outputBackings[name] = std::move(backing);
}

platform::ml::PredictionOptions bindCacheOutputs(KVCacheState& state, const platform::ml::Model& model,
                                                 const PocketTtsLayerKeys& keys) {
    platform::ml::PredictionOptions options;
    for (std::size_t i = 0; i < keys.cacheKeys.size(); ++i) {
        bindOutput(options, model, keys.cacheKeys[i], state.spareCaches, i);
        if (keys.vCacheKeys && i < keys.vCacheKeys.value().size())
            bindOutput(options, model, keys.vCacheKeys.value().at(i), state.spareVCaches, i);
    }
    return options;
}

// After a step: the arrays it read become the spares, where nothing else holds them.
void keepAsSpares(std::vector<Tensor> previous, std::vector<Tensor>& spares) {
    spares.resize(std::max(spares.size(), previous.size()));
    for (std::size_t i = 0; i < previous.size(); ++i)
        if (previous[i] && previous[i].use_count() == 1) spares[i] = std::move(previous[i]);
}
}  // namespace

void reserveCacheRows(KVCacheState& state, int rows) {
    if (rows < 0 || state.filledRows + static_cast<std::int64_t>(rows) > kRows)
        throw PocketTTSError::processingFailed("PocketTTS KV cache full: " + std::to_string(state.filledRows) +
                                               " of " + std::to_string(kRows) + " rows in use, " + std::to_string(rows) +
                                               " more do not fit");
    state.filledRows += rows;
}

namespace {
void checkLayers(const KVCacheState& state, const PocketTtsLayerKeys& keys) {
    if (state.caches.size() < keys.cacheKeys.size() || state.positions.size() < keys.cacheKeys.size() ||
        (state.vCaches && state.vCaches->size() < keys.cacheKeys.size()))
        throw PocketTTSError::processingFailed("PocketTTS KV cache has " + std::to_string(state.caches.size()) +
                                               " layers, the model needs " + std::to_string(keys.cacheKeys.size()));
}
}  // namespace

void runCondPrefill(const std::vector<float>& flat, int tokenCount, KVCacheState& state, const platform::ml::Model& model,
                    const PocketTtsLayerKeys& keys) {
    if (tokenCount < 1) return;
    checkLayers(state, keys);
    const int layers = static_cast<int>(keys.cacheKeys.size());
    constexpr int maxTokens = PocketTtsConstants::condPrefillMaxTokens;
    for (int offset = 0; offset < tokenCount;) {
        const int n = std::min(tokenCount - offset, maxTokens);
        reserveCacheRows(state, n);
        auto conditioning = zeros({1, maxTokens, kRowValues});
        const std::int64_t available = static_cast<std::int64_t>(flat.size()) - static_cast<std::int64_t>(offset) * kRowValues;
        const std::int64_t count = std::min<std::int64_t>(available, static_cast<std::int64_t>(n) * kRowValues);
        if (count > 0)
            std::memcpy(conditioning->data(), flat.data() + static_cast<std::size_t>(offset) * kRowValues,
                        static_cast<std::size_t>(count) * sizeof(float));
        std::map<std::string, platform::ml::FeatureValue> features;
        features["conditioning"] = conditioning;
        features["valid_len"] = scalarTensor(static_cast<float>(n));
        addCacheInputs(features, state, layers);
        matchDeclaredInputTypes(features, model);
        const auto result = model.prediction(platform::ml::DictionaryFeatureProvider(std::move(features)));
        extractCacheOutputs(result, state, keys, "cond_prefill");
        offset += n;
    }
}

void runCondStep(const std::vector<float>& values, std::size_t offset, KVCacheState& state,
                 const platform::ml::Model& model, const PocketTtsLayerKeys& keys) {
    checkLayers(state, keys);
    std::map<std::string, platform::ml::FeatureValue> features;
    features["conditioning"] = createConditioningToken(values, offset, static_cast<int>(kRowValues));
    reserveCacheRows(state, 1);
    addCacheInputs(features, state, static_cast<int>(keys.cacheKeys.size()));
    matchDeclaredInputTypes(features, model);
    const auto result = model.prediction(platform::ml::DictionaryFeatureProvider(std::move(features)));
    extractCacheOutputs(result, state, keys, "cond_step");
}

FlowLMStepResult runFlowLMStep(const Tensor& sequence, const Tensor& bosEmb, KVCacheState& state,
                               const platform::ml::Model& model, const PocketTtsLayerKeys& keys) {
    if (!keys.transformerOut || !keys.eosLogit)
        throw PocketTTSError::processingFailed("flowlm_step layer keys missing transformer/eos outputs");
    checkLayers(state, keys);
    reserveCacheRows(state, 1);
    std::map<std::string, platform::ml::FeatureValue> features;
    features["sequence"] = sequence;
    if (!keys.vCacheKeys) features["bos_emb"] = bosEmb;
    addCacheInputs(features, state, static_cast<int>(keys.cacheKeys.size()));
    matchDeclaredInputTypes(features, model);
    auto options = bindCacheOutputs(state, model, keys);
    const auto result = model.prediction(platform::ml::DictionaryFeatureProvider(std::move(features)), options);
    options.outputBackings.clear();
    auto previous = state.caches;
    auto previousV = state.vCaches ? *state.vCaches : std::vector<Tensor>{};
    auto transformer = result.multiArray(*keys.transformerOut);
    if (!transformer) throw PocketTTSError::processingFailed("Missing flowlm_step transformer output");
    auto eos = result.multiArray(*keys.eosLogit);
    if (!eos || eos->count() < 1) throw PocketTTSError::processingFailed("Missing flowlm_step EOS logit");
    const float logit = static_cast<float>((*eos)[0]);
    extractCacheOutputs(result, state, keys, "flowlm_step");
    keepAsSpares(std::move(previous), state.spareCaches);
    keepAsSpares(std::move(previousV), state.spareVCaches);
    return {transformer, logit};
}

KVCacheState prefillKVCache(const PocketTtsVoiceData& voice, const std::vector<std::vector<float>>& text,
                            const std::optional<std::vector<float>>& bosBeforeVoice, const platform::ml::Model& model,
                            const PocketTtsLayerKeys& keys, const platform::ml::Model& prefillModel,
                            const std::optional<PocketTtsLayerKeys>& prefillKeys, bool useFastPrefill) {
    const int layers = static_cast<int>(keys.cacheKeys.size());
    const bool split = keys.vCacheKeys.has_value();
    const bool batched = useFastPrefill && prefillKeys.has_value();
    KVCacheState state;
    if (voice.cacheSnapshot) {
        state = kvCacheStateFromSnapshot(*voice.cacheSnapshot, layers, split);
    } else {
        state = emptyKVCacheState(layers, split);
        if (voice.promptLength >= 1) {
            if (!bosBeforeVoice)
                throw PocketTTSError::processingFailed(
                    "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language "
                    "pack to get constants_bin/bos_before_voice.bin");
            if (bosBeforeVoice->size() != 1024)
                throw PocketTTSError::processingFailed("bos_before_voice has " + std::to_string(bosBeforeVoice->size()) +
                                                       " floats, expected 1024");
            const auto promptValues = static_cast<std::size_t>(voice.promptLength) * 1024;
            if (voice.audioPrompt.size() < promptValues)
                throw PocketTTSError::processingFailed("voice prompt holds " + std::to_string(voice.audioPrompt.size()) +
                                                       " floats, expected " + std::to_string(promptValues));
            if (batched) {
                std::vector<float> flat(*bosBeforeVoice);
                flat.insert(flat.end(), voice.audioPrompt.begin(), voice.audioPrompt.begin() + static_cast<std::ptrdiff_t>(promptValues));
                runCondPrefill(flat, voice.promptLength + 1, state, prefillModel, *prefillKeys);
            } else {
                runCondStep(*bosBeforeVoice, 0, state, model, keys);
                for (int k = 0; k < voice.promptLength; ++k)
                    runCondStep(voice.audioPrompt, static_cast<std::size_t>(k) * 1024, state, model, keys);
            }
        }
    }
    if (batched && !text.empty()) {
        std::vector<float> flat;
        flat.reserve(text.size() * 1024);
        for (const auto& row : text) {
            if (row.size() < 1024) throw PocketTTSError::processingFailed("text embedding row holds fewer than 1024 values");
            flat.insert(flat.end(), row.begin(), row.begin() + 1024);
        }
        runCondPrefill(flat, static_cast<int>(text.size()), state, prefillModel, *prefillKeys);
    } else {
        for (const auto& row : text) runCondStep(row, 0, state, model, keys);
    }
    const double position = state.positions.empty() ? 0 : (*state.positions[0])[0];
    logger().info("KV cache prefilled to position " + std::to_string(static_cast<long long>(position)));
    return state;
}

}  // namespace ostrel::PocketTtsSynthesizer
