#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

// Which outputs of a loaded model carry each layer's cache and position, in layer order.
struct PocketTtsLayerKeys {
    std::vector<std::string> cacheKeys;
    std::optional<std::vector<std::string>> vCacheKeys;  // split layout only
    std::vector<std::string> positionKeys;
    std::optional<std::string> transformerOut;  // flow-LM step only
    std::optional<std::string> eosLogit;        // flow-LM step only

    enum class ModelKind { conditioner, flowLM };

    enum class DiscoveryErrorCase { shapeMismatch, positionMismatch, missingFlowLMOutputs };
    class DiscoveryError : public platform::CaseError<DiscoveryErrorCase> {
    public:
        using CaseError::CaseError;
        static DiscoveryError shapeMismatch(const std::string& model, int expected, int actual);
        static DiscoveryError positionMismatch(const std::string& model, int caches, int positions);
        static DiscoveryError missingFlowLMOutputs(const std::string& model, bool hasTransformer, bool hasEos);
    };

    // Unified layout: cache outputs found by their shapes.
    static PocketTtsLayerKeys discover(const platform::ml::Model& model, ModelKind kind, int expectedLayers,
                                       const std::string& modelName);
    // Split layout: fixed names.
    static PocketTtsLayerKeys aneKeys(int layers, ModelKind kind);
    // The decimal number at the end of a name, or none.
    static std::optional<long long> trailingNumber(const std::string& name);
    // The layer of a "new_cache_<N>_..." output: (N - 1) / 2.
    static std::optional<long long> cacheLayerIndex(const std::string& name);
};

}  // namespace ostrel
