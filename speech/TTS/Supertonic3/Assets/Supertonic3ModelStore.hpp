#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Types.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

// The Supertonic-3 models and configuration: text encoder, duration predictor and vocoder loaded
// up front, the vector estimator up front (dynamic variants) or per latent-length bucket on first
// use (bucketed variant). Calls may come from any thread.
class Supertonic3ModelStore {
public:
    using ModelPtr = std::shared_ptr<const platform::ml::Model>;
    struct Estimator {
        ModelPtr model;
        int paddedLength = 0;
    };

    Supertonic3ModelStore(std::optional<std::filesystem::path> directory, platform::ml::ComputeUnits computeUnits,
                          Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultValue());

    void loadIfNeeded();
    Supertonic3Config config() const;
    ModelPtr textEncoder() const;
    ModelPtr durationPredictor() const;
    ModelPtr vocoder() const;
    Estimator vectorEstimator(int latentLength);
    std::filesystem::path repoDir() const;
    std::filesystem::path unicodeIndexerURL() const;
    void unload();

    // The units a vector-estimator model loads with under a setting.
    static platform::ml::ComputeUnits estimatorUnits(const Supertonic3VectorEstimator& ve, platform::ml::ComputeUnits setting);

private:
    ModelPtr loadModel(const std::filesystem::path& repoDir, const std::string& fileName,
                       platform::ml::ComputeUnits units) const;
    ModelPtr get(const ModelPtr Supertonic3ModelStore::*field) const;

    AppLogger logger_{"Supertonic3ModelStore"};
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
    Supertonic3VectorEstimator veOption_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> repoDirectory_;
    ModelPtr textEncoderModel_, durationPredictorModel_, vocoderModel_, vectorEstimatorModel_;
    std::map<int, ModelPtr> bucketModels_;
    Supertonic3Config config_;
};

}  // namespace ostrel
