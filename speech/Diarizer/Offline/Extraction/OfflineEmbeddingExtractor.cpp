#include "speech/Diarizer/Offline/Extraction/OfflineEmbeddingExtractor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"
#include "speech/Shared/ZeroCopyDiarizerFeatureProvider.hpp"

namespace ostrel {

namespace ml = platform::ml;

namespace WeightInterpolation {

InterpolationCoefficients::InterpolationCoefficients(std::int64_t inputLength, std::int64_t outputLength_)
    : outputLength(outputLength_) {
    const float scale = static_cast<float>(outputLength_) / static_cast<float>(inputLength);
    const float last = static_cast<float>(inputLength - 1);
    for (std::int64_t i = 0; i < outputLength_; ++i) {
        float s = (static_cast<float>(i) + 0.5f) / scale - 0.5f;
        if (s > last) s = last;
        if (s <= 0) s = 0;
        const auto lower = static_cast<std::int64_t>(std::floor(s));
        const std::int64_t upper = std::min(inputLength - 1, lower + 1);
        const float f = s - static_cast<float>(lower);
        lowerIndices.push_back(lower);
        upperIndices.push_back(upper);
        lowerWeights.push_back(1.0f - f);
        upperWeights.push_back(f);
        maxIndex = std::max(maxIndex, upper);
    }
}

std::vector<float> InterpolationCoefficients::interpolate(const std::vector<float>& input) const {
    if (input.empty()) return {};
    std::vector<float> out(static_cast<std::size_t>(outputLength));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = input[static_cast<std::size_t>(lowerIndices[i])] * lowerWeights[i] +
                 input[static_cast<std::size_t>(upperIndices[i])] * upperWeights[i];
    return out;
}

}  // namespace WeightInterpolation

namespace {

std::string joined(const std::vector<std::int64_t>& shape) {
    std::string s;
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? "\u00d7" : "") + std::to_string(shape[i]);
    return s;
}

}  // namespace

std::int64_t OfflineEmbeddingExtractor::resolveElementCount(const std::vector<std::int64_t>& shape,
                                                           std::int64_t fallback) {
    if (shape.empty()) return fallback;
    if (shape.back() >= 1) return shape.back();
    if (shape.size() >= 2 && shape[shape.size() - 2] >= 1) return shape[shape.size() - 2];
    return fallback;
}

std::vector<std::int64_t> OfflineEmbeddingExtractor::sanitizedShape(const std::vector<std::int64_t>& shape,
                                                                    const std::vector<std::int64_t>& fallback) {
    auto fallbackAt = [&](std::size_t i) -> std::int64_t {
        if (fallback.empty()) return 1;
        return std::max<std::int64_t>(1, i < fallback.size() ? fallback[i] : fallback.back());
    };
    std::vector<std::int64_t> out;
    if (shape.empty()) {
        for (auto v : fallback) out.push_back(std::max<std::int64_t>(1, v));
        return out;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) out.push_back(shape[i] >= 1 ? shape[i] : fallbackAt(i));
    return out;
}

OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(LoadedModel fbankModel, LoadedModel embeddingModel,
                                                     PLDATransform pldaTransform, OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel)),
      embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)),
      config_(std::move(config)),
      memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {
    auto fail = [&](const std::string& message) {
        logger_.error(message);
        throw OfflineDiarizationError::processingFailed(message);
    };
    windowSamples_ = config_.samplesPerWindow();
    const auto& fd = fbankModel_->description();
    const auto& ed = embeddingModel_->description();
    const auto* audio = fd.input("audio");
    if (!audio || audio->type != ml::FeatureType::multiArray)
        fail("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    audioSampleCount_ = std::max<std::int64_t>(1, std::min(resolveElementCount(audio->shape, windowSamples_), windowSamples_));
    std::vector<std::int64_t> fallback(std::max<std::size_t>(3, audio->shape.size()), 1);
    fallback.back() = audioSampleCount_;
    fbankInputShape_ = sanitizedShape(audio->shape, fallback);
    const auto* fbankOut = fd.output("fbank_features");
    if (!fbankOut || fbankOut->type != ml::FeatureType::multiArray) fail("FBANK model missing `fbank_features` multiarray output");
    const auto* features = ed.input("fbank_features");
    if (!features || features->type != ml::FeatureType::multiArray)
        fail("Embedding model missing `fbank_features` multiarray input");
    const auto* weights = ed.input("weights");
    if (!weights || weights->type != ml::FeatureType::multiArray) fail("Embedding model missing `weights` multiarray input");
    weightFrameCount_ = std::max<std::int64_t>(1, resolveElementCount(weights->shape, 589));
    std::vector<std::int64_t> weightFallback(std::max<std::size_t>(2, weights->shape.size()), 1);
    weightFallback.back() = weightFrameCount_;
    weightInputShape_ = sanitizedShape(weights->shape, weightFallback);
    modelBatchLimit_ = std::clamp<std::int64_t>(config_.embedding.batchSize, 1, 32);
    if (!ed.output("embedding")) fail("Embedding model missing `embedding` multiarray output");
    logger_.debug("Offline embedding configured with FBANK input audio[" + joined(fbankInputShape_) +
                  "] \u2192 fbank_features; embedding consumes fbank_features + weights[" + joined(weightInputShape_) +
                  "] (frames=" + std::to_string(weightFrameCount_) + "), maxBatch=" + std::to_string(modelBatchLimit_) +
                  ", output=embedding");
}

OfflineEmbeddingExtractor::ArrayPtr OfflineEmbeddingExtractor::prepareFbankInput(const float* samples,
                                                                                 std::int64_t length) const {
    auto array = memoryOptimizer_->createAlignedArray(fbankInputShape_, ml::MultiArrayDataType::float32);
    const std::int64_t n = std::min({array->count(), audioSampleCount_, length});
    if (n > 0) std::memcpy(array->dataAs<float>(), samples, static_cast<std::size_t>(n) * sizeof(float));
    return array;
}

std::vector<OfflineEmbeddingExtractor::ArrayPtr> OfflineEmbeddingExtractor::runFbankBatch(
    const std::vector<ArrayPtr>& audioArrays) const {
    std::vector<ArrayPtr> out;
    out.reserve(audioArrays.size());
    for (std::size_t i = 0; i < audioArrays.size(); ++i) {
        ZeroCopyDiarizerFeatureProvider input({{"audio", audioArrays[i]}});
        const auto result = fbankModel_->prediction(input);
        auto features = result.multiArray("fbank_features");
        if (!features)
            throw OfflineDiarizationError::processingFailed("FBANK model missing fbank_features output at batch index " +
                                                            std::to_string(i));
        out.push_back(std::move(features));
    }
    return out;
}

OfflineEmbeddingExtractor::ArrayPtr OfflineEmbeddingExtractor::runFbankModel(const ArrayPtr& audioArray) const {
    auto out = runFbankBatch({audioArray});
    if (out.empty()) throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    return out.front();
}

OfflineEmbeddingExtractor::ArrayPtr OfflineEmbeddingExtractor::prepareWeightsInput(const std::vector<float>& weights) const {
    auto array = memoryOptimizer_->createAlignedArray(weightInputShape_, ml::MultiArrayDataType::float32);
    const std::int64_t n = std::min({array->count(), weightFrameCount_, static_cast<std::int64_t>(weights.size())});
    if (n > 0) std::memcpy(array->dataAs<float>(), weights.data(), static_cast<std::size_t>(n) * sizeof(float));
    return array;
}

std::vector<float> OfflineEmbeddingExtractor::runEmbeddingModel(const ArrayPtr& fbankFeatures,
                                                                const ArrayPtr& weightsArray) const {
    ZeroCopyDiarizerFeatureProvider input({{"fbank_features", fbankFeatures}, {"weights", weightsArray}});
    const auto result = embeddingModel_->prediction(input);
    const auto embedding = result.multiArray("embedding");
    if (!embedding) throw OfflineDiarizationError::processingFailed("Embedding model missing embedding output");
    return embedding->toFloats();
}

void OfflineEmbeddingExtractor::performEmbeddingWarmup() const {
    auto audio = memoryOptimizer_->createAlignedArray(fbankInputShape_, ml::MultiArrayDataType::float32);
    const auto features = runFbankModel(audio);
    const auto weights = prepareWeightsInput(std::vector<float>(static_cast<std::size_t>(weightFrameCount_), 0.0f));
    runEmbeddingModel(features, weights);
}

std::vector<float> OfflineEmbeddingExtractor::embedSpan(const AudioSampleSource& source, double startSeconds,
                                                        double endSeconds) const {
    const double r = static_cast<double>(config_.segmentation.sampleRate);
    const double first = std::round(startSeconds * r), last = std::round(endSeconds * r);
    const double start = std::max(0.0, first);
    const double end = std::min(static_cast<double>(source.sampleCount()), last);
    const double count = std::min(end - start, static_cast<double>(windowSamples_));
    if (!(count >= 1))
        throw OfflineDiarizationError::processingFailed("embedSpan: empty span [" + shortestDecimal(startSeconds) +
                                                        "s, " + shortestDecimal(endSeconds) + "s)");
    const auto n = static_cast<std::int64_t>(count);
    std::vector<float> buffer(static_cast<std::size_t>(windowSamples_), 0.0f);
    source.copySamples(buffer.data(), static_cast<long>(start), static_cast<long>(n));
    const auto features = runFbankModel(prepareFbankInput(buffer.data(), n));
    const double share = static_cast<double>(n) / static_cast<double>(windowSamples_);
    const auto active = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::round(share * static_cast<double>(weightFrameCount_))), 1, weightFrameCount_);
    std::vector<float> weights(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    std::fill(weights.begin(), weights.begin() + active, 1.0f);
    return runEmbeddingModel(features, prepareWeightsInput(weights));
}

}  // namespace ostrel
