#pragma once
// The catalogue of streaming model variants: every streaming recogniser configuration the
// library offers, what each one is (name, repository, engine family, chunk sizes, unified
// context), and the factory that builds its recogniser behind the streaming interface.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronChunkSize.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingChunkSize.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedConfig.hpp"
#include "speech/Repo.hpp"

namespace ostrel {

class StreamingAsrManager;

enum class StreamingModelVariant {
    parakeetEou160ms,
    parakeetEou320ms,
    parakeetEou1280ms,
    nemotron2240ms,
    nemotron1120ms,
    nemotron560ms,
    parakeetUnified2080ms,
    parakeetUnified1120ms,
    parakeetUnified320ms,
    parakeetUnified640ms,
    parakeetUnifiedOffline15s,
};

namespace streamingModelVariant {

enum class EngineFamily { parakeetEou, nemotron, parakeetUnified };

// The eleven cases in declaration order.
const std::vector<StreamingModelVariant>& allCases();
// Exact, case-sensitive: the case whose raw value is `rawValue`, or none.
std::optional<StreamingModelVariant> fromRawValue(const std::string& rawValue);
const std::string& rawValue(StreamingModelVariant v);
const std::string& displayName(StreamingModelVariant v);
Repo repo(StreamingModelVariant v);
EngineFamily engineFamily(StreamingModelVariant v);
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant v);
std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant v);
// Set for the four unified streaming variants only.
std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant v);

const std::vector<EngineFamily>& allEngineFamilies();
std::optional<EngineFamily> engineFamilyFromRawValue(const std::string& rawValue);
const std::string& rawValue(EngineFamily f);

// A new recogniser for the variant, nothing loaded yet (call loadModels() next). Without a
// configuration the recogniser gets the runtime's default one.
std::unique_ptr<StreamingAsrManager> createManager(
    StreamingModelVariant v, const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt);

}  // namespace streamingModelVariant
}  // namespace ostrel

template <>
struct std::hash<ostrel::StreamingModelVariant> {
    std::size_t operator()(ostrel::StreamingModelVariant v) const noexcept {
        return std::hash<std::string>()(ostrel::streamingModelVariant::rawValue(v));
    }
};

template <>
struct std::hash<ostrel::streamingModelVariant::EngineFamily> {
    std::size_t operator()(ostrel::streamingModelVariant::EngineFamily f) const noexcept {
        return std::hash<std::string>()(ostrel::streamingModelVariant::rawValue(f));
    }
};
