// Loading of one multilingual variant folder: model location and compilation, compute-unit
// overrides, prediction options with preallocated outputs, reusable inputs and warm-up.
#include <algorithm>
#include <cctype>
#include <limits>
#include <system_error>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronModelCompiler.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureType;
using platform::ml::FeatureValue;
using platform::ml::Model;
using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;
using Manager = StreamingNemotronMultilingualAsrManager;
using Lock = StreamingOperationGate::Turn;

namespace {

std::string upper(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

const std::vector<std::string>& Manager::loopbackOutputNames() {
    static const std::vector<std::string> names{"h_out", "c_out", "cache_channel_out", "cache_time_out", "cache_len_out",
                                                "mel_cache_out"};
    return names;
}

ModelConfiguration Manager::computeUnitOverride(const std::string& name, const ModelConfiguration& base,
                                                const AppLogger& logger, const platform::Environment& environment) {
    const auto raw = environment.value(name);
    if (!raw) return base;
    const std::string value = upper(*raw);
    std::optional<ComputeUnits> units;
    int code = 0;
    if (value == "CPU" || value == "CPU_ONLY") units = ComputeUnits::cpuOnly, code = 0;
    else if (value == "CPU_AND_NE") units = ComputeUnits::cpuAndNeuralEngine, code = 3;
    else if (value == "CPU_AND_GPU") units = ComputeUnits::cpuAndGPU, code = 1;
    else if (value == "ALL") units = ComputeUnits::all, code = 2;
    if (!units) {
        logger.warning("Unknown value for " + name + ": " + value + "; ignoring");
        return base;
    }
    ModelConfiguration configuration;
    configuration.computeUnits = *units;
    logger.info(name + "=" + value + " \u2192 MLComputeUnits." + std::to_string(code));
    return configuration;
}

std::optional<PredictionOptions> Manager::makePredictionOptions(const MultilingualModelPtr& model) {
    if (!model) return std::nullopt;
    PredictionOptions options;
    const auto& loopback = loopbackOutputNames();
    for (const auto& output : model->description().outputs) {
        if (std::find(loopback.begin(), loopback.end(), output.name) != loopback.end()) continue;
        if (output.type != FeatureType::multiArray || output.shape.empty()) continue;
        if (std::any_of(output.shape.begin(), output.shape.end(), [](std::int64_t d) { return d < 1; })) continue;
        try {
            options.outputBackings[output.name] = MultiArray::make(output.shape, output.dataType);
        } catch (const std::exception&) {
        }
    }
    if (options.outputBackings.empty()) return std::nullopt;
    return options;
}

std::optional<fs::path> Manager::locateOptionalModelBundle(const fs::path& folder, const std::string& compiled,
                                                           const std::string& uncompiled) {
    Lock l(impl_->gate);
    return impl_->locateOptional(folder, compiled, uncompiled);
}

fs::path Manager::locateModelBundle(const fs::path& folder, const std::string& compiled, const std::string& uncompiled) {
    Lock l(impl_->gate);
    return impl_->locate(folder, compiled, uncompiled);
}

std::optional<fs::path> Manager::Impl::locateOptional(const fs::path& folder, const std::string& compiled,
                                                      const std::string& uncompiled) {
    if (!NemotronModelCompiler::find(folder, compiled, uncompiled)) return std::nullopt;
    return locate(folder, compiled, uncompiled);
}

fs::path Manager::Impl::locate(const fs::path& folder, const std::string& compiled, const std::string& uncompiled) {
    const auto bundle = NemotronModelCompiler::find(folder, compiled, uncompiled);
    if (!bundle)
        throw ASRError::processingFailed("Could not find " + compiled + " or " + uncompiled + " in " + folder.string());
    if (bundle->compiled) return bundle->path;
    const fs::path target = folder / (fs::path(compiled).stem().string() + ".mlmodelc");
    if (NemotronModelCompiler::exists(target)) return target;
    logger.info("Compiling " + uncompiled + " to .mlmodelc (first run only)...");
    const fs::path temporary = NemotronModelCompiler::compile(folder / uncompiled);
    try {
        std::error_code ec;
        if (NemotronModelCompiler::exists(target)) fs::remove_all(target);
        try {
            fs::rename(temporary, target);
        } catch (const fs::filesystem_error& e) {
            if (e.code() != std::errc::cross_device_link) throw;
            fs::copy(temporary, target, fs::copy_options::recursive);
        }
        fs::remove_all(temporary.parent_path(), ec);
        return target;
    } catch (const std::exception& e) {
        logger.warning(std::string("Could not cache compiled model next to .mlpackage (") + e.what() +
                       "); using temp path.");
        return temporary;
    }
}

void Manager::loadModels(const fs::path& from) {
    Lock l(impl_->gate);
    impl_->loadModelsLocked(from);
}

void Manager::Impl::loadModelsLocked(const fs::path& from) {
    logger.info("Loading Nemotron multilingual CoreML models from " + from.string() + "...");
    modelDirectory = from;
    const fs::path metadata = from / "metadata.json";
    if (!NemotronModelCompiler::exists(metadata))
        throw ASRError::processingFailed("metadata.json not found at " + metadata.string() +
                                         ". The multilingual variant requires it for prompt_dictionary and "
                                         "lang_tag_token_ids.");
    auto parsed = NemotronMultilingualStreamingConfig::fromFile(metadata);
    if (parsed.blankIdx < std::numeric_limits<std::int32_t>::min() || parsed.blankIdx > std::numeric_limits<std::int32_t>::max() ||
        parsed.defaultPromptId < std::numeric_limits<std::int32_t>::min() ||
        parsed.defaultPromptId > std::numeric_limits<std::int32_t>::max() || parsed.melFeatures < 1)
        throw ASRError::processingFailed("Invalid multilingual metadata.json values");
    config = std::move(parsed);
    // Loading never clears a model: one the new folder lacks stays loaded from before.
    stream.lastToken = static_cast<std::int32_t>(config.blankIdx);
    currentPromptId = static_cast<std::int32_t>(config.defaultPromptId);
    logger.info("Loaded multilingual config: " + std::to_string(config.chunkMs) + "ms chunks, vocab=" +
                std::to_string(config.vocabSize) + ", " + std::to_string(config.numPrompts) + " prompts, default=" +
                std::to_string(config.defaultPromptId));
    melExtractor = NemotronMelExtractor::makeDefault(config.melFeatures);
    prefetchMelExtractor = NemotronMelExtractor::makeDefault(config.melFeatures);

    const auto& environment = env();
    const fs::path encoderFile = locate(from, "encoder.mlmodelc", "encoder.mlpackage");
    encoder = Model::load(encoderFile, computeUnitOverride("OSTREL_ENCODER_CU", mlConfiguration, logger, environment));
    if (!encoder->description().states.empty()) {
        stream.encoderState = encoder->makeState();
        logger.info("Loaded stateful encoder (MLState cache) \u2014 using ANE-resident cache path");
    } else {
        // The state of an earlier stateful encoder would send the chunks down the stateful path
        // of this stateless one.
        stream.encoderState.reset();
    }
    // An optional model, with the compute-unit switch that governs it (if any) read only when the model is
    // in the folder: a switch for a model that is not there changes nothing and says nothing.
    const auto loadOptional = [&](const std::string& stem, const char* unitsSwitch) -> ModelPtr {
        const auto found = locateOptional(from, stem + ".mlmodelc", stem + ".mlpackage");
        if (!found) return nullptr;
        return Model::load(*found, unitsSwitch ? computeUnitOverride(unitsSwitch, mlConfiguration, logger, environment)
                                               : mlConfiguration);
    };
    if (auto m = loadOptional("decoder", "OSTREL_DECODER_CU")) decoder = m;
    if (auto m = loadOptional("joint", "OSTREL_JOINT_CU")) joint = m;
    if (auto m = loadOptional("decoder_joint_argmax", "OSTREL_DECODERJOINT_CU")) {
        decoderJointArgmax = m;
        logger.info("Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path");
    }
    if (!decoderJointArgmax)
        if (auto m = loadOptional("decoder_joint_noencproj", nullptr)) {
            decoderJointNoEncProj = m;
            logger.info("Loaded decoder_joint_noencproj \u2014 using B3+B1 inner-loop path");
        }
    if (!decoderJointArgmax && !decoderJointNoEncProj)
        if (auto m = loadOptional("decoder_joint", nullptr)) {
            decoderJoint = m;
            logger.info("Loaded decoder_joint \u2014 using merged inner-loop path");
        }
    if (auto m = loadOptional("joint_noencproj_batched", "OSTREL_JOINT_BATCHED_CU")) {
        jointNoEncProjBatched = m;
        logger.info("Loaded joint_noencproj_batched \u2014 smart speculative-blank path available");
    }
    readBatchWidth(true);

    const auto variable = environment.value("OSTREL_ENABLE_SMART_SPECULATIVE");
    if (variable && NemotronMultilingualSettings::isExplicitOff(*variable)) {
        logger.info("Smart-spec: explicitly disabled via OSTREL_ENABLE_SMART_SPECULATIVE=" + *variable);
    } else if (!jointNoEncProjBatched) {
        const std::string line =
            "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop";
        if (variable) logger.warning(line);
        else logger.info(line);
    } else {
        logger.info("Smart-spec: enabled (default-on; assets present; K=" + std::to_string(jointNoEncProjBatchedK) + ")");
    }

    tokenizer = std::make_shared<const NemotronMultilingualTokenizer>(from / "tokenizer.json", config.langTagTokenIds);
    rebuildVocabularyBias();
    resetStatesLocked();
    makeOptionsAndBuffers();
    warmupModels();
    logger.info("Nemotron multilingual models loaded successfully (" + std::to_string(config.chunkMs) + "ms chunks).");
}

void Manager::Impl::readBatchWidth(bool log) {
    if (!jointNoEncProjBatched) return;
    const auto* input = jointNoEncProjBatched->description().input("encoder_proj");
    if (!input || input->type != FeatureType::multiArray || input->shape.size() < 2 || input->shape[1] < 1) return;
    jointNoEncProjBatchedK = input->shape[1];
    if (log)
        logger.info("Smart-spec K = " + std::to_string(jointNoEncProjBatchedK) +
                    " (from joint_noencproj_batched encoder_proj input shape)");
}

void Manager::Impl::makeOptionsAndBuffers() {
    encoderPredictionOptions = makePredictionOptions(encoder);
    decoderPredictionOptions = makePredictionOptions(decoder);
    jointPredictionOptions = makePredictionOptions(joint);
    decoderJointPredictionOptions = makePredictionOptions(decoderJoint);
    decoderJointArgmaxPredictionOptions = makePredictionOptions(decoderJointArgmax);
    decoderJointNoEncProjPredictionOptions = makePredictionOptions(decoderJointNoEncProj);
    jointNoEncProjBatchedPredictionOptions = makePredictionOptions(jointNoEncProjBatched);
    try {
        encoderStepBuf = MultiArray::make({1, config.encoderDim, 1}, MultiArrayDataType::float32);
    } catch (const std::exception&) {
        encoderStepBuf.reset();
    }
    try {
        encoderProjStepBuf = MultiArray::make({1, 1, 640}, MultiArrayDataType::float32);
    } catch (const std::exception&) {
        encoderProjStepBuf.reset();
    }
    try {
        tokenInputBuf = MultiArray::make({1, 1}, MultiArrayDataType::int32);
    } catch (const std::exception&) {
    }
    try {
        tokenLenBuf = multilingualArrays::int32Array({1}, 1);
    } catch (const std::exception&) {
    }
}

void Manager::Impl::warmupModels() {
    using multilingualArrays::int32Array;
    if (!encoder || !stream.cacheChannel || !stream.cacheTime || !stream.cacheLen || !stream.hState || !stream.cState) return;
    try {
        auto mel = MultiArray::make({1, config.melFeatures, config.totalMelFrames}, MultiArrayDataType::float32);
        DictionaryFeatureProvider in({{"mel", FeatureValue(mel)},
                                      {"mel_length", FeatureValue(int32Array({1}, static_cast<std::int32_t>(config.totalMelFrames)))},
                                      {"cache_channel", FeatureValue(stream.cacheChannel)},
                                      {"cache_time", FeatureValue(stream.cacheTime)},
                                      {"cache_len", FeatureValue(stream.cacheLen)},
                                      {"prompt_id", FeatureValue(int32Array({1}, currentPromptId))}});
        if (!encoder->description().states.empty()) {
            auto scratch = encoder->makeState();
            encoder->prediction(in, *scratch);
        } else {
            encoder->prediction(in);
        }
    } catch (const std::exception&) {
    }
    ArrayPtr token, tokenLength, step;
    try {
        token = int32Array({1, 1}, static_cast<std::int32_t>(config.blankIdx));
        tokenLength = int32Array({1}, 1);
        step = MultiArray::make({1, config.encoderDim, 1}, MultiArrayDataType::float32);
    } catch (const std::exception&) {
        return;
    }
    try {
        DictionaryFeatureProvider fused({{"token", FeatureValue(token)},
                                         {"token_length", FeatureValue(tokenLength)},
                                         {"h_in", FeatureValue(stream.hState)},
                                         {"c_in", FeatureValue(stream.cState)},
                                         {"encoder", FeatureValue(step)}});
        if (decoderJointArgmax) {
            decoderJointArgmax->prediction(fused);
        } else if (decoderJoint) {
            decoderJoint->prediction(fused);
        } else if (decoder && joint) {
            DictionaryFeatureProvider d({{"token", FeatureValue(token)},
                                         {"token_length", FeatureValue(tokenLength)},
                                         {"h_in", FeatureValue(stream.hState)},
                                         {"c_in", FeatureValue(stream.cState)}});
            decoder->prediction(d);
            DictionaryFeatureProvider j({{"encoder", FeatureValue(step)},
                                         {"decoder", FeatureValue(MultiArray::make({1, 640, 1}, MultiArrayDataType::float32))}});
            joint->prediction(j);
        }
    } catch (const std::exception&) {
    }
    if (jointNoEncProjBatched) {
        try {
            DictionaryFeatureProvider b(
                {{"encoder_proj",
                  FeatureValue(MultiArray::make({1, jointNoEncProjBatchedK, 640}, MultiArrayDataType::float32))},
                 {"decoder", FeatureValue(MultiArray::make({1, 640, 1}, MultiArrayDataType::float32))}});
            jointNoEncProjBatched->prediction(b, jointNoEncProjBatchedPredictionOptions.value_or(PredictionOptions{}));
        } catch (const std::exception&) {
        }
    }
    logger.info("Model warm-up complete");
}

}  // namespace ostrel
