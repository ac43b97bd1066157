#include "speech/Diarizer/LS-EEND/LSEENDModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDError.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace ostrel {

namespace {
const AppLogger& logger() {
    static const AppLogger l("LS-EEND Model");
    return l;
}
const char* kInputs[8] = {"features", "enc_kv", "enc_scale", "enc_conv_cache", "cnn_window", "dec_kv", "dec_scale", "valid_mask"};
}  // namespace

LSEENDInput::LSEENDInput(const LSEENDMetadata& m, std::optional<LSEENDState> state)
    : state_(state ? *state : LSEENDState::make(m)) {
    melFeatures_ = MultiArray::make({1, m.melFrames(), m.nMels}, MultiArrayDataType::float32);
    decoderMask_ = MultiArray::make({m.chunkSize}, MultiArrayDataType::float32);
    outputProbs_ = ANEMemoryUtils::createAlignedArray({1, m.chunkSize, m.maxSpeakers}, MultiArrayDataType::float32, false);
    bindOutputs();
}

void LSEENDInput::setState(LSEENDState state) {
    state_ = std::move(state);
    bindOutputs();
}

void LSEENDInput::bindOutputs() {
    predictionOptions_.outputBackings = {
        {"probs", outputProbs_},
        {"enc_kv_new", state_.encRetKv},
        {"enc_scale_new", state_.encRetScale},
        {"enc_conv_cache_new", state_.encConvCache},
        {"cnn_window_new", state_.cnnWindow},
        {"dec_kv_new", state_.decRetKv},
        {"dec_scale_new", state_.decRetScale},
    };
}

std::set<std::string> LSEENDInput::featureNames() const { return {std::begin(kInputs), std::end(kInputs)}; }

std::optional<platform::ml::FeatureValue> LSEENDInput::featureValue(const std::string& name) const {
    if (name == "features") return platform::ml::FeatureValue(melFeatures_);
    if (name == "enc_kv") return platform::ml::FeatureValue(state_.encRetKv);
    if (name == "enc_scale") return platform::ml::FeatureValue(state_.encRetScale);
    if (name == "enc_conv_cache") return platform::ml::FeatureValue(state_.encConvCache);
    if (name == "cnn_window") return platform::ml::FeatureValue(state_.cnnWindow);
    if (name == "dec_kv") return platform::ml::FeatureValue(state_.decRetKv);
    if (name == "dec_scale") return platform::ml::FeatureValue(state_.decRetScale);
    if (name == "valid_mask") return platform::ml::FeatureValue(decoderMask_);
    return std::nullopt;
}

void LSEENDInput::loadInputs(std::span<const float> mel, std::span<const float> mask, std::optional<std::int64_t> warmup) {
    if (static_cast<std::int64_t>(mask.size()) != decoderMask_->count())
        throw LSEENDError::sizeMismatch(mask.size(), static_cast<std::size_t>(decoderMask_->count()));
    std::copy(mask.begin(), mask.end(), decoderMask_->dataAs<float>());
    if (static_cast<std::int64_t>(mel.size()) != melFeatures_->count())
        throw LSEENDError::sizeMismatch(mel.size(), static_cast<std::size_t>(melFeatures_->count()));
    std::copy(mel.begin(), mel.end(), melFeatures_->dataAs<float>());
    warmupFrames = warmup ? *warmup : static_cast<std::int64_t>(std::count(mask.begin(), mask.end(), 0.0f));
}

void LSEENDInput::resetState() { state_.reset(); }

LSEENDModel::LSEENDModel(const fs::path& modelURL, ComputeUnits computeUnits) {
    ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    model_ = platform::ml::Model::load(modelURL, configuration);
    const auto& meta = model_->description().metadata;
    auto it = meta.find("config");
    if (it == meta.end()) throw LSEENDError::initializationFailed("No `config` found in model metadata");
    metadata_ = LSEENDMetadata::fromJSON(it->second);
    checkShapes();
}

void LSEENDModel::checkShapes() const {
    // A model whose declared sizes disagree with its own config would give wrong frames.
    const auto& m = metadata_;
    const std::int64_t hd = m.headDim();
    const std::pair<const char*, std::vector<std::int64_t>> expected[] = {
        {"features", {1, m.melFrames(), m.nMels}},
        {"enc_kv", {m.encNLayers, 1, m.nHeads, hd, hd}},
        {"enc_scale", {m.encNLayers, 1}},
        {"enc_conv_cache", {m.encNLayers, 1, m.convKernelSize, m.nUnits}},
        {"cnn_window", {1, m.nUnits, 2 * m.convDelay}},
        {"dec_kv", {m.decNLayers, m.maxNspks, m.nHeads, hd, hd}},
        {"dec_scale", {m.decNLayers, 1}},
        {"valid_mask", {m.chunkSize}},
        {"probs", {1, m.chunkSize, m.maxSpeakers}},
    };
    const auto& description = model_->description();
    for (const auto& [name, shape] : expected) {
        const auto* d = description.input(name);
        if (!d) d = description.output(name);
        if (!d) continue;
        bool differs = d->shape.size() != shape.size();
        for (std::size_t i = 0; !differs && i < shape.size(); ++i) differs = d->shape[i] >= 0 && d->shape[i] != shape[i];
        if (differs)
            throw LSEENDError::initializationFailed(std::string("Model feature ") + name + " has shape " +
                                                    platform::ml::shapeString(d->shape) + " but its config gives " +
                                                    platform::ml::shapeString(shape));
    }
}

std::shared_ptr<LSEENDModel> LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::Variant variant,
                                                              ModelNames::LSEEND::StepSize stepSize,
                                                              const std::optional<fs::path>& cacheDirectory,
                                                              ComputeUnits computeUnits,
                                                              DownloadProgressHandler progressHandler) {
    const fs::path base = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    fs::create_directories(base);
    const Repo repo = ModelNames::LSEEND::repo(variant);
    const fs::path repoFolder = base / repo::folderName(repo);
    const std::string fileName = ModelNames::LSEEND::fileName(variant, stepSize);
    const auto sub = repo::subPath(repo);
    const std::string relative = sub ? *sub + "/" + fileName : fileName;
    const fs::path location = repoFolder / relative;
    if (!fs::exists(location)) {
        logger().info("Models not found in cache at " + location.string() + "; downloading " + relative + "\u2026");
        DownloadConfig config;  // 1,800 s per request, a stall below 1 MiB in 120 s, 4 files at once
        ModelHub::download(repo, relative, repoFolder, config, std::move(progressHandler));
    }
    if (!fs::exists(location))
        throw LSEENDError::initializationFailed("HF download completed but mlmodelc missing at " + location.string() +
                                                ". " + "Expected HF path: " + fileName);
    return std::make_shared<LSEENDModel>(location, computeUnits);
}

std::vector<float> LSEENDModel::predict(LSEENDInput& input) const {
    std::lock_guard lock(lock_);
    model_->prediction(input, input.predictionOptions());
    const std::int64_t chunk = metadata_.chunkSize, S = metadata_.maxSpeakers;
    const std::int64_t frames = chunk - input.warmupFrames;
    if (frames < 1 || S < 1) return {};
    const auto& probs = *input.outputProbs();
    const auto& strides = probs.strides();
    if (strides.empty() || strides.back() != 1) {
        std::string list = "[";
        for (std::size_t i = 0; i < strides.size(); ++i) list += (i ? ", " : "") + std::to_string(strides[i]);
        throw LSEENDError::inferenceFailed("Probs innermost stride must be 1. CoreML model produced strides: " + list +
                                           "].");
    }
    const std::int64_t rowStride = strides.size() >= 2 ? strides[1] : S;
    std::vector<float> out(static_cast<std::size_t>(frames * S));
    const float* src = probs.dataAs<float>();
    for (std::int64_t r = input.warmupFrames; r < chunk; ++r)
        std::memcpy(out.data() + (r - input.warmupFrames) * S, src + r * rowStride, static_cast<std::size_t>(S) * sizeof(float));
    return out;
}

}  // namespace ostrel
