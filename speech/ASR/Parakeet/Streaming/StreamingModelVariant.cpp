#include "speech/ASR/Parakeet/Streaming/StreamingModelVariant.hpp"

#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedAsrManager.hpp"

namespace ostrel::streamingModelVariant {

namespace {

struct Row {
    StreamingModelVariant variant;
    std::string rawValue;
    std::string displayName;
    EngineFamily family;
    Repo repo;
    std::optional<StreamingChunkSize> eou;
    std::optional<NemotronChunkSize> nemotron;
    std::optional<UnifiedConfig> unified;
};

using V = StreamingModelVariant;

const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {V::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", EngineFamily::parakeetEou,
         Repo::parakeetEou160, StreamingChunkSize::ms160, std::nullopt, std::nullopt},
        {V::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", EngineFamily::parakeetEou,
         Repo::parakeetEou320, StreamingChunkSize::ms320, std::nullopt, std::nullopt},
        {V::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", EngineFamily::parakeetEou,
         Repo::parakeetEou1280, StreamingChunkSize::ms1280, std::nullopt, std::nullopt},
        {V::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", EngineFamily::nemotron,
         Repo::nemotronStreaming2240, std::nullopt, NemotronChunkSize::ms2240, std::nullopt},
        {V::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", EngineFamily::nemotron,
         Repo::nemotronStreaming1120, std::nullopt, NemotronChunkSize::ms1120, std::nullopt},
        {V::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", EngineFamily::nemotron,
         Repo::nemotronStreaming560, std::nullopt, NemotronChunkSize::ms560, std::nullopt},
        {V::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)",
         EngineFamily::parakeetUnified, Repo::parakeetUnified, std::nullopt, std::nullopt,
         UnifiedConfig::standard(70, 13, 13)},
        {V::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)",
         EngineFamily::parakeetUnified, Repo::parakeetUnified, std::nullopt, std::nullopt,
         UnifiedConfig::standard(70, 7, 7)},
        {V::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)",
         EngineFamily::parakeetUnified, Repo::parakeetUnified, std::nullopt, std::nullopt,
         UnifiedConfig::standard(70, 2, 2)},
        // 7 frames of chunk and 1 of look-ahead.
        {V::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)",
         EngineFamily::parakeetUnified, Repo::parakeetUnified, std::nullopt, std::nullopt,
         UnifiedConfig::standard(70, 7, 1)},
        {V::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)",
         EngineFamily::parakeetUnified, Repo::parakeetUnified, std::nullopt, std::nullopt, std::nullopt},
    };
    return table;
}

const Row& row(V v) { return rows()[static_cast<std::size_t>(v)]; }

const std::vector<std::pair<EngineFamily, std::string>>& familyRows() {
    static const std::vector<std::pair<EngineFamily, std::string>> table{
        {EngineFamily::parakeetEou, "parakeet-eou"},
        {EngineFamily::nemotron, "nemotron"},
        {EngineFamily::parakeetUnified, "parakeet-unified"},
    };
    return table;
}

}  // namespace

const std::vector<StreamingModelVariant>& allCases() {
    static const std::vector<StreamingModelVariant> all = [] {
        std::vector<StreamingModelVariant> out;
        for (const auto& r : rows()) out.push_back(r.variant);
        return out;
    }();
    return all;
}

std::optional<StreamingModelVariant> fromRawValue(const std::string& rawValue) {
    for (const auto& r : rows())
        if (r.rawValue == rawValue) return r.variant;
    return std::nullopt;
}

const std::string& rawValue(StreamingModelVariant v) { return row(v).rawValue; }
const std::string& displayName(StreamingModelVariant v) { return row(v).displayName; }
Repo repo(StreamingModelVariant v) { return row(v).repo; }
EngineFamily engineFamily(StreamingModelVariant v) { return row(v).family; }
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant v) { return row(v).eou; }
std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant v) { return row(v).nemotron; }
std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant v) { return row(v).unified; }

const std::vector<EngineFamily>& allEngineFamilies() {
    static const std::vector<EngineFamily> all{EngineFamily::parakeetEou, EngineFamily::nemotron,
                                               EngineFamily::parakeetUnified};
    return all;
}

std::optional<EngineFamily> engineFamilyFromRawValue(const std::string& rawValue) {
    for (const auto& [f, text] : familyRows())
        if (text == rawValue) return f;
    return std::nullopt;
}

const std::string& rawValue(EngineFamily f) { return familyRows()[static_cast<std::size_t>(f)].second; }

std::unique_ptr<StreamingAsrManager> createManager(StreamingModelVariant v,
                                                   const std::optional<platform::ml::ModelConfiguration>& configuration) {
    const platform::ml::ModelConfiguration c = configuration ? *configuration : platform::ml::ModelConfiguration{};
    const Row& r = row(v);
    switch (r.family) {
        case EngineFamily::parakeetEou:
            return std::make_unique<StreamingEouAsrManager>(c, *r.eou, 1280, false);
        case EngineFamily::nemotron:
            return std::make_unique<StreamingNemotronAsrManager>(c, *r.nemotron);
        case EngineFamily::parakeetUnified:
            if (r.unified) return std::make_unique<StreamingUnifiedAsrManager>(c, *r.unified, UnifiedEncoderPrecision::int8);
            return std::make_unique<UnifiedAsrManager>(c, UnifiedConfig::standard(70, 13, 13), UnifiedEncoderPrecision::int8);
    }
    return nullptr;
}

}  // namespace ostrel::streamingModelVariant
