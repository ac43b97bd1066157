#include "streaming_variants.hpp"

#include <cstdio>

#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedAsrManager.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel::tool {

namespace smv = streamingModelVariant;

void printStreamingVariants(std::ostream& out) {
    for (const auto v : smv::allCases()) {
        char line[128];
        std::snprintf(line, sizeof line, "%-30s %s\n", smv::rawValue(v).c_str(), smv::displayName(v).c_str());
        out << line;
    }
}

std::string streamingVariantIds() {
    std::string ids;
    for (const auto v : smv::allCases()) ids += (ids.empty() ? "" : ", ") + smv::rawValue(v);
    return ids;
}

std::unique_ptr<StreamingAsrManager> loadStreamingVariant(StreamingModelVariant variant,
                                                          const std::optional<std::filesystem::path>& modelDir) {
    auto asr = smv::createManager(variant, platform::ml::ModelConfiguration{});
    if (!modelDir) {
        asr->loadModels();
        return asr;
    }
    if (auto* m = dynamic_cast<StreamingEouAsrManager*>(asr.get())) m->loadModels(*modelDir);
    else if (auto* n = dynamic_cast<StreamingNemotronAsrManager*>(asr.get())) n->loadModels(*modelDir);
    else if (auto* u = dynamic_cast<StreamingUnifiedAsrManager*>(asr.get())) u->loadModels(*modelDir);
    else if (auto* o = dynamic_cast<UnifiedAsrManager*>(asr.get())) o->loadModels(*modelDir);
    return asr;
}

ModelNeed streamingVariantNeed(StreamingModelVariant variant) {
    const bool eou = smv::engineFamily(variant) == smv::EngineFamily::parakeetEou;
    return modelNeed(smv::repo(variant), eou ? StreamingEouAsrManager::defaultModelsBase()
                                             : MLModelConfigurationUtils::defaultModelsDirectory());
}

}  // namespace ostrel::tool
