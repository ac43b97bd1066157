#include "speech/ASR/Parakeet/Unified/UnifiedModelSupport.hpp"

#include <algorithm>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedFeatureProviders.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedMelExtractor.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel::unifiedModels {

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

ModelConfiguration defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine);
}

ModelConfiguration encoderConfiguration(UnifiedEncoderPrecision precision, const ModelConfiguration& configuration) {
    if (precision == UnifiedEncoderPrecision::int8 && configuration.computeUnits == ComputeUnits::all) {
        ModelConfiguration c;
        c.computeUnits = ComputeUnits::cpuAndNeuralEngine;
        return c;
    }
    return configuration;
}

std::shared_ptr<platform::ml::Model> loadEncoder(const std::filesystem::path& file, UnifiedEncoderPrecision precision,
                                                 const ModelConfiguration& configuration, const AppLogger& logger) {
    try {
        return platform::ml::Model::load(file, encoderConfiguration(precision, configuration));
    } catch (const std::exception& e) {
        if (precision == UnifiedEncoderPrecision::int8)
            logger.error(
                "int8 unified encoder failed to load. On some A-series chips (A16 verified) it cannot build an "
                "execution plan on any compute unit even from an intact download \u2014 retry with encoderPrecision: "
                ".fp16. Underlying error: " +
                std::string(e.what()));
        throw;
    }
}

std::shared_ptr<platform::ml::Model> loadOnCpu(const std::filesystem::path& file) {
    ModelConfiguration cpu;
    cpu.computeUnits = ComputeUnits::cpuOnly;
    return platform::ml::Model::load(file, cpu);
}

EncodedWindow encodeWindow(const platform::ml::Model& encoder, const UnifiedMelExtractor& mel,
                           std::span<const float> window, std::int64_t validCount) {
    const auto [melArray, length] = mel.features(window, validCount);
    return encodeFeatures(encoder, melArray, length);
}

EncodedWindow encodeFeatures(const platform::ml::Model& encoder, const platform::ml::MultiArrayPtr& melArray,
                             const platform::ml::MultiArrayPtr& length) {
    const UnifiedEncoderFeatureProvider input(melArray, length);
    const auto out = encoder.prediction(input);
    const auto encoded = out.multiArray("encoder");
    const auto encodedLength = out.multiArray("encoder_length");
    if (!encoded || !encodedLength || encodedLength->count() < 1)
        throw ASRError::processingFailed("Unified encoder failed to produce output");
    if (encoded->shape().size() != 3)
        throw ASRError::processingFailed("Unified encoder output is not a float32 [1, D, T] array");
    const auto reported = static_cast<std::int64_t>((*encodedLength)[0]);
    return {encoded, std::clamp<std::int64_t>(reported, 0, encoded->shape()[2])};
}

void appendClipped(std::vector<TokenTiming>& timings, TokenTiming timing) {
    if (!timings.empty() && timings.back().endTime > timing.startTime)
        timings.back().endTime = std::max(timing.startTime, timings.back().startTime);
    timings.push_back(std::move(timing));
}

std::string pieceText(const std::string& piece) {
    static const std::string mark = "\u2581";
    std::string out;
    for (std::size_t i = 0; i < piece.size();) {
        if (piece.compare(i, mark.size(), mark) == 0) {
            out += ' ';
            i += mark.size();
        } else {
            out += piece[i++];
        }
    }
    return out;
}

std::string rescoredSegmentText(const std::string& segmentText, const std::string& rescoredText) {
    const bool segmentSpaced = !segmentText.empty() && segmentText[0] == ' ';
    const bool rescoredSpaced = !rescoredText.empty() && rescoredText[0] == ' ';
    return segmentSpaced && !rescoredSpaced ? " " + rescoredText : rescoredText;
}

std::string trimHorizontal(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace ostrel::unifiedModels
