#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"
#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDMetadata.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

// What one LS-EEND step reads: the mel features, the decoder mask and the recurrent state,
// with the model's outputs bound to caller-owned storage, so every step writes its
// probabilities into outputProbs and its next state straight over the state it read.
class LSEENDInput final : public platform::ml::FeatureProvider {
public:
    // A new zero state when none is given.
    LSEENDInput(const LSEENDMetadata& metadata, std::optional<LSEENDState> state = std::nullopt);

    const LSEENDState& state() const { return state_; }
    // Replacing the state re-binds the outputs to its arrays.
    void setState(LSEENDState state);
    const std::shared_ptr<platform::ml::MultiArray>& melFeatures() const { return melFeatures_; }
    const std::shared_ptr<platform::ml::MultiArray>& decoderMask() const { return decoderMask_; }
    const std::shared_ptr<platform::ml::MultiArray>& outputProbs() const { return outputProbs_; }
    const platform::ml::PredictionOptions& predictionOptions() const { return predictionOptions_; }
    std::int64_t warmupFrames = 0;

    std::set<std::string> featureNames() const override;
    std::optional<platform::ml::FeatureValue> featureValue(const std::string& name) const override;

    // Copies both buffers (their sizes checked: LSEENDError invalidInputSize); without a warm-up
    // count, the mask's zeros are counted.
    void loadInputs(std::span<const float> melFeatures, std::span<const float> decoderMask,
                    std::optional<std::int64_t> warmupFrames = std::nullopt);
    void resetState();

private:
    void bindOutputs();

    LSEENDState state_;
    std::shared_ptr<platform::ml::MultiArray> melFeatures_, decoderMask_, outputProbs_;
    platform::ml::PredictionOptions predictionOptions_;
};

// One loaded LS-EEND model and the geometry read from it; runs one streaming step at a time.
class LSEENDModel {
public:
    // Loads a compiled model folder and decodes its "config" metadata. Throws
    // LSEENDError(initializationFailed) without it, or when the model's declared feature shapes
    // disagree with it; a bad object throws the decoding error.
    LSEENDModel(const std::filesystem::path& modelURL, ComputeUnits computeUnits);

    static std::shared_ptr<LSEENDModel> loadFromHuggingFace(ModelNames::LSEEND::Variant variant,
                                                            ModelNames::LSEEND::StepSize stepSize,
                                                            const std::optional<std::filesystem::path>& cacheDirectory,
                                                            ComputeUnits computeUnits,
                                                            DownloadProgressHandler progressHandler = {});

    const LSEENDMetadata& metadata() const { return metadata_; }
    // (chunkSize - warmupFrames) rows of maxSpeakers probabilities, frame-major.
    std::vector<float> predict(LSEENDInput& input) const;

private:
    void checkShapes() const;

    LSEENDMetadata metadata_;
    LoadedModel model_;
    mutable std::mutex lock_;
};

}  // namespace ostrel
