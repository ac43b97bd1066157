#include "speech/TTS/PocketTTS/PocketTtsMimi.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {
std::string shapeText(const std::vector<std::int64_t>& shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + "]";
}
}  // namespace

const std::vector<std::string>& PocketTtsMimiKeys::canonicalStateOrder() {
    static const std::vector<std::string> order = {
        "upsample_partial", "attn0_cache",      "attn0_offset",     "attn1_cache",     "attn1_offset",
        "conv0_prev",       "conv0_first",      "convtr0_partial",  "res0_conv0_prev", "res0_conv0_first",
        "res0_conv1_prev",  "res0_conv1_first", "convtr1_partial",  "res1_conv0_prev", "res1_conv0_first",
        "res1_conv1_prev",  "res1_conv1_first", "convtr2_partial",  "res2_conv0_prev", "res2_conv0_first",
        "res2_conv1_prev",  "res2_conv1_first", "conv_final_prev",  "conv_final_first"};
    return order;
}

PocketTtsMimiKeys PocketTtsMimiKeys::discover(const platform::ml::Model& model) {
    const auto& desc = model.description();
    PocketTtsMimiKeys keys;
    bool found = false;
    for (const auto& o : desc.outputs) {
        if (o.type == platform::ml::FeatureType::multiArray && o.shape == std::vector<std::int64_t>{1, 1, 1920}) {
            keys.audioOutput = o.name;
            found = true;
            break;
        }
    }
    if (!found)
        throw DiscoveryError(DiscoveryErrorCase::missingAudioOutput,
                             "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output");
    for (const auto& i : desc.inputs)
        if (i.type == platform::ml::FeatureType::multiArray && i.name != "latent") keys.stateShapes[i.name] = i.shape;
    std::map<std::string, std::string> sameName;
    std::map<std::vector<std::int64_t>, std::vector<std::string>> candidates;
    for (const auto& o : desc.outputs) {
        if (o.name == keys.audioOutput) continue;
        if (keys.stateShapes.count(o.name)) sameName[o.name] = o.name;
        else if (o.type == platform::ml::FeatureType::multiArray) candidates[o.shape].push_back(o.name);
    }
    for (auto& [shape, names] : candidates)
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const auto ia = PocketTtsLayerKeys::trailingNumber(a).value_or(std::numeric_limits<long long>::max());
            const auto ib = PocketTtsLayerKeys::trailingNumber(b).value_or(std::numeric_limits<long long>::max());
            if (ia != ib) return ia < ib;
            return a < b;
        });
    for (const auto& name : canonicalStateOrder()) {
        auto shape = keys.stateShapes.find(name);
        if (shape == keys.stateShapes.end()) continue;
        if (sameName.count(name)) {
            keys.stateMapping.push_back({name, name});
            continue;
        }
        auto list = candidates.find(shape->second);
        if (list == candidates.end() || list->second.empty())
            throw DiscoveryError(DiscoveryErrorCase::unmatchedStateInput, "PocketTTS Mimi decoder: no output of shape " +
                                                                              shapeText(shape->second) +
                                                                              " for state input '" + name + "'");
        keys.stateMapping.push_back({name, list->second.front()});
        list->second.erase(list->second.begin());
    }
    return keys;
}

namespace PocketTtsSynthesizer {

MimiState loadMimiInitialState(const std::filesystem::path& root, const PocketTtsMimiKeys& keys) {
    MimiState state;
    for (const auto& [name, shape] : keys.stateShapes) {
        std::vector<std::int64_t> concrete = shape;
        bool hasZero = false;
        for (auto& d : concrete) {
            if (d < 0) d = 1;  // a free dimension starts at its smallest size
            hasZero = hasZero || d == 0;
        }
        auto tensor = MultiArray::make(concrete, MultiArrayDataType::float32);
        if (!hasZero) {
            const auto file = root / "constants_bin" / "mimi_init_state" / (name + ".bin");
            if (std::filesystem::exists(file)) {
                const std::string bytes = PocketTtsConstantsLoader::readFile(file);
                if (bytes.size() == static_cast<std::size_t>(tensor->count()) * 4)
                    std::memcpy(tensor->data(), bytes.data(), bytes.size());
            }
        }
        state.tensors[name] = tensor;
    }
    return state;
}

std::vector<float> readFloatArray(const MultiArray& array, std::int64_t count) {
    if (array.count() < count)
        throw PocketTTSError::processingFailed("Mimi audio output holds " + std::to_string(array.count()) +
                                               " values, expected " + std::to_string(count));
    std::vector<float> out(static_cast<std::size_t>(count));
    if (array.dataType() == MultiArrayDataType::float32 && array.isContiguous()) {
        std::memcpy(out.data(), array.data(), out.size() * sizeof(float));
    } else {
        for (std::int64_t i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(array[i]);
    }
    return out;
}

std::vector<float> runMimiDecoder(const std::vector<float>& latent, MimiState& state, const platform::ml::Model& model,
                                  const PocketTtsMimiKeys& keys) {
    if (latent.size() < 32) throw PocketTTSError::processingFailed("Mimi latent holds fewer than 32 values");
    std::map<std::string, platform::ml::FeatureValue> features;
    features["latent"] = MultiArray::fromFloats({1, 32}, std::span<const float>(latent.data(), 32));
    for (const auto& pair : keys.stateMapping) {
        auto it = state.tensors.find(pair.input);
        if (it == state.tensors.end()) throw PocketTTSError::processingFailed("Mimi state missing tensor '" + pair.input + "'");
        features[pair.input] = it->second;
    }
    matchDeclaredInputTypes(features, model);
    const auto result = model.prediction(platform::ml::DictionaryFeatureProvider(std::move(features)));
    auto audio = result.multiArray(keys.audioOutput);
    if (!audio) throw PocketTTSError::processingFailed("Missing Mimi audio output");
    SynthesizedAudio::checkFloatOutput("PocketTTS Mimi decoder", keys.audioOutput, *audio);
    auto samples = readFloatArray(*audio, PocketTtsConstants::samplesPerFrame);
    SynthesizedAudio::checkSamples("PocketTTS Mimi decoder", samples);
    for (const auto& pair : keys.stateMapping) {
        auto next = result.multiArray(pair.output);
        if (!next)
            throw PocketTTSError::processingFailed("Missing Mimi state output: " + pair.output + " (for " + pair.input + ")");
        state.tensors[pair.input] = next;
    }
    return samples;
}

}  // namespace PocketTtsSynthesizer

}  // namespace ostrel
