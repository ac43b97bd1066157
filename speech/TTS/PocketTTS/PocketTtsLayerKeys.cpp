#include "speech/TTS/PocketTTS/PocketTtsLayerKeys.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/ml/Model.hpp"

namespace ostrel {

using Keys = PocketTtsLayerKeys;

Keys::DiscoveryError Keys::DiscoveryError::shapeMismatch(const std::string& model, int expected, int actual) {
    return {DiscoveryErrorCase::shapeMismatch, "PocketTTS layer-key discovery on " + model + ": expected " +
                                                   std::to_string(expected) + " cache outputs, found " +
                                                   std::to_string(actual)};
}
Keys::DiscoveryError Keys::DiscoveryError::positionMismatch(const std::string& model, int caches, int positions) {
    return {DiscoveryErrorCase::positionMismatch, "PocketTTS layer-key discovery on " + model + ": " +
                                                      std::to_string(caches) + " cache outputs but " +
                                                      std::to_string(positions) + " position outputs"};
}
Keys::DiscoveryError Keys::DiscoveryError::missingFlowLMOutputs(const std::string& model, bool t, bool e) {
    return {DiscoveryErrorCase::missingFlowLMOutputs, "PocketTTS " + model + " missing flowlm outputs (transformer=" +
                                                          (t ? "true" : "false") + ", eos=" + (e ? "true" : "false") +
                                                          ")"};
}

namespace {
std::optional<long long> parseDecimal(const std::string& text, bool allowSign) {
    std::size_t i = 0;
    if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void sortByIndex(std::vector<std::string>& names, std::optional<long long> (*index)(const std::string&)) {
    std::stable_sort(names.begin(), names.end(), [index](const std::string& a, const std::string& b) {
        const long long ia = index(a).value_or(std::numeric_limits<long long>::max());
        const long long ib = index(b).value_or(std::numeric_limits<long long>::max());
        if (ia != ib) return ia < ib;
        return a < b;
    });
}
}  // namespace

std::optional<long long> Keys::trailingNumber(const std::string& name) {
    // The run of numeric characters (of any script) at the end of the name; it reads as a number
    // only when it is all ASCII digits. A letter outside ASCII before the run is not part of it.
    const auto* text = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t start = length;
    while (start > 0) {
        std::int32_t previous = start;
        UChar32 c;
        U8_PREV(text, 0, previous, c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
        start = previous;
    }
    if (start == length) return std::nullopt;
    return parseDecimal(name.substr(static_cast<std::size_t>(start)), false);
}

std::optional<long long> Keys::cacheLayerIndex(const std::string& name) {
    const std::string prefix = "new_cache_";
    if (name.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string rest = name.substr(prefix.size());
    const auto underscore = rest.find('_');
    if (underscore == std::string::npos) return std::nullopt;
    const auto n = parseDecimal(rest.substr(0, underscore), true);
    if (!n) return std::nullopt;
    return (*n - 1) / 2;
}

Keys Keys::discover(const platform::ml::Model& model, ModelKind kind, int expectedLayers, const std::string& modelName) {
    std::vector<std::string> caches, positions;
    std::optional<std::string> transformer, eos;
    for (const auto& output : model.description().outputs) {
        if (output.type != platform::ml::FeatureType::multiArray) continue;
        const auto& s = output.shape;
        if (s == std::vector<std::int64_t>{2, 1, 512, 16, 64}) caches.push_back(output.name);
        else if (s == std::vector<std::int64_t>{1}) positions.push_back(output.name);
        else if (s == std::vector<std::int64_t>{1, 1, 1024}) transformer = output.name;
        else if (s == std::vector<std::int64_t>{1, 1, 1}) eos = output.name;
    }
    sortByIndex(caches, &Keys::cacheLayerIndex);
    sortByIndex(positions, &Keys::trailingNumber);
    if (static_cast<int>(caches.size()) != expectedLayers)
        throw DiscoveryError::shapeMismatch(modelName, expectedLayers, static_cast<int>(caches.size()));
    if (static_cast<int>(positions.size()) != expectedLayers)
        throw DiscoveryError::positionMismatch(modelName, expectedLayers, static_cast<int>(positions.size()));
    Keys keys;
    keys.cacheKeys = std::move(caches);
    keys.positionKeys = std::move(positions);
    if (kind == ModelKind::flowLM) {
        if (!transformer || !eos) throw DiscoveryError::missingFlowLMOutputs(modelName, transformer.has_value(), eos.has_value());
        keys.transformerOut = transformer;
        keys.eosLogit = eos;
    }
    return keys;
}

Keys Keys::aneKeys(int layers, ModelKind kind) {
    Keys keys;
    keys.vCacheKeys.emplace();
    for (int i = 0; i < layers; ++i) {
        keys.cacheKeys.push_back("new_k_cache" + std::to_string(i));
        keys.vCacheKeys->push_back("new_v_cache" + std::to_string(i));
        keys.positionKeys.push_back("new_position" + std::to_string(i));
    }
    if (kind == ModelKind::flowLM) {
        keys.transformerOut = "transformer_out";
        keys.eosLogit = "is_eos";
    }
    return keys;
}

}  // namespace ostrel
