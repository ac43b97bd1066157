// A multilingual model set loaded once and adopted by many recognisers.
#include <limits>
#include <system_error>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronModelCompiler.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel {

namespace fs = std::filesystem;
using platform::ml::FeatureType;
using platform::ml::Model;
using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using Manager = StreamingNemotronMultilingualAsrManager;
using Lock = StreamingOperationGate::Turn;

namespace {

// Loads a package through a temporary compiled copy, which is removed once the model is in memory.
MultilingualModelPtr loadCompiledPackage(const fs::path& package, const ModelConfiguration& configuration) {
    const fs::path compiled = NemotronModelCompiler::compile(package);
    MultilingualModelPtr model;
    try {
        model = Model::load(compiled, configuration);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(compiled.parent_path(), ec);
        throw;
    }
    std::error_code ec;
    fs::remove_all(compiled.parent_path(), ec);
    return model;
}

// The model of a bundle found in a variant folder: a compiled one as it is, a package through a
// temporary compiled copy.
MultilingualModelPtr loadBundle(const NemotronModelCompiler::Bundle& bundle, const ModelConfiguration& configuration) {
    return bundle.compiled ? Model::load(bundle.path, configuration) : loadCompiledPackage(bundle.path, configuration);
}

}  // namespace

SharedNemotronMultilingualModels Manager::preloadShared(const fs::path& from, std::optional<ModelConfiguration> configuration) {
    return preloadShared(from, std::move(configuration), platform::Environment::process());
}

SharedNemotronMultilingualModels Manager::preloadShared(const fs::path& from, std::optional<ModelConfiguration> configuration,
                                                        const platform::Environment& environment) {
    const AppLogger logger("NemotronMultilingualStreaming");
    ModelConfiguration base;
    if (configuration) {
        base = *configuration;
    } else {
        base.allowLowPrecisionAccumulationOnGPU = true;
        base.computeUnits = platform::ml::ComputeUnits::cpuAndNeuralEngine;
    }
    logger.info("Preloading shared Nemotron multilingual models from " + from.string() + "...");
    const fs::path metadata = from / "metadata.json";
    if (!NemotronModelCompiler::exists(metadata)) throw ASRError::processingFailed("metadata.json not found at " + metadata.string() + ".");
    SharedNemotronMultilingualModels set;
    set.config = NemotronMultilingualStreamingConfig::fromFile(metadata);
    logger.info("Loaded multilingual config: " + std::to_string(set.config.chunkMs) + "ms chunks, vocab=" +
                std::to_string(set.config.vocabSize) + ", " + std::to_string(set.config.numPrompts) + " prompts");
    const auto encoderBundle = NemotronModelCompiler::find(from, "encoder.mlmodelc", "encoder.mlpackage");
    if (!encoderBundle)
        throw ASRError::processingFailed("Neither encoder.mlmodelc nor encoder.mlpackage found in " + from.string());
    set.encoder = loadBundle(*encoderBundle, base);
    set.encoderIsStateful = !set.encoder->description().states.empty();
    if (set.encoderIsStateful) logger.info("Encoder has MLState \u2014 per-stream state will be allocated on consumer init");

    const auto optional = [&](const std::string& stem, const ModelConfiguration& configuration) -> MultilingualModelPtr {
        const std::string compiled = stem + ".mlmodelc", package = stem + ".mlpackage";
        const auto bundle = NemotronModelCompiler::find(from, compiled, package);
        if (!bundle) return nullptr;
        auto model = loadBundle(*bundle, configuration);
        logger.info(bundle->compiled ? "Loaded shared " + compiled : "Compiled + loaded shared " + package);
        return model;
    };
    set.decoder = optional("decoder", base);
    set.joint = optional("joint", base);
    if (!(set.decoderJointArgmax = optional("decoder_joint_argmax", base)))
        if (!(set.decoderJointNoEncProj = optional("decoder_joint_noencproj", base)))
            set.decoderJoint = optional("decoder_joint", base);
    // Its switch is read only when the batched joint is in the folder, so none is reported for a model that
    // is not there.
    if (NemotronModelCompiler::find(from, "joint_noencproj_batched.mlmodelc", "joint_noencproj_batched.mlpackage"))
        set.jointNoEncProjBatched = optional("joint_noencproj_batched",
                                             computeUnitOverride("OSTREL_JOINT_BATCHED_CU", base, logger, environment));

    if (!set.decoderJoint && !set.decoderJointNoEncProj && !set.decoderJointArgmax && !(set.decoder && set.joint))
        throw ASRError::processingFailed("No decode path in " + from.string() +
                                         ": provide a fused decoder_joint (B1/B3) or both bare decoder.mlmodelc + "
                                         "joint.mlmodelc.");
    if (set.jointNoEncProjBatched && (!set.decoder || !set.joint))
        throw ASRError::processingFailed(
            "Smart-spec asset joint_noencproj_batched present but bare decoder/joint missing \u2014 K=4 needs both. "
            "Either add them or remove the smart-spec asset.");
    if (!set.jointNoEncProjBatched && !set.decoder && !set.joint)
        logger.info("Lean B1 ship: bare decoder/joint omitted; using fused decode path only.");
    set.tokenizer = std::make_shared<const NemotronMultilingualTokenizer>(from / "tokenizer.json", set.config.langTagTokenIds);
    logger.info("Shared models preload complete \u2014 ready for N consumers");
    set.mlConfiguration = base;
    return set;
}

void Manager::loadFromShared(const SharedNemotronMultilingualModels& shared) {
    Lock l(impl_->gate);
    auto& m = *impl_;
    if (shared.config.blankIdx < std::numeric_limits<std::int32_t>::min() ||
        shared.config.blankIdx > std::numeric_limits<std::int32_t>::max() ||
        shared.config.defaultPromptId < std::numeric_limits<std::int32_t>::min() ||
        shared.config.defaultPromptId > std::numeric_limits<std::int32_t>::max() || !shared.encoder)
        throw ASRError::processingFailed("Invalid shared multilingual model set");
    m.mlConfiguration = shared.mlConfiguration;
    m.config = shared.config;
    m.stream.lastToken = static_cast<std::int32_t>(m.config.blankIdx);
    m.currentPromptId = static_cast<std::int32_t>(m.config.defaultPromptId);
    m.melExtractor = NemotronMelExtractor::makeDefault(m.config.melFeatures);
    m.prefetchMelExtractor = NemotronMelExtractor::makeDefault(m.config.melFeatures);
    m.encoder = shared.encoder;
    m.decoder = shared.decoder;
    m.joint = shared.joint;
    m.decoderJoint = shared.decoderJoint;
    m.decoderJointArgmax = shared.decoderJointArgmax;
    m.decoderJointNoEncProj = shared.decoderJointNoEncProj;
    m.jointNoEncProjBatched = shared.jointNoEncProjBatched;
    m.tokenizer = shared.tokenizer;
    m.readBatchWidth(false);
    if (shared.encoderIsStateful) m.stream.encoderState = m.encoder->makeState();
    m.resetStatesLocked();
    m.makeOptionsAndBuffers();
    // Terms set before the models arrived had no tokenizer to be built with.
    if (!m.vocabularyTerms.empty()) m.rebuildVocabularyBias();
    m.logger.info("Nemotron multilingual manager initialized from shared models (" + std::to_string(m.config.chunkMs) +
                  "ms chunks).");
}

}  // namespace ostrel
