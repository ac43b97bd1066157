#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

// The StyleTTS2 models: the eight default stages loaded up front, and the bert and sampler
// models of the longer token axes (64, 128, 256) fetched and loaded on first use. Calls
// may come from any thread; the lock is never held across a download or a load.
class StyleTTS2ModelStore {
public:
    using ModelPtr = std::shared_ptr<const platform::ml::Model>;

    StyleTTS2ModelStore(std::optional<std::filesystem::path> directory, platform::ml::ComputeUnits computeUnits);

    // Makes the default bundles available and loads the eight default models.
    void loadIfNeeded();

    // The loaded default models; StyleTTS2Error (notInitialized) when absent.
    ModelPtr textEncoder() const;
    ModelPtr bert() const;
    ModelPtr refEncoder() const;
    ModelPtr fusedDiffusionSampler() const;
    ModelPtr durationPredictor() const;
    ModelPtr fusedF0nHarSource() const;
    ModelPtr decoderPre() const;
    ModelPtr decoderUpsample() const;

    // The model whose token axis fits the count: the default up to 57, else a bucket model.
    ModelPtr bertModel(int tokenCount);
    ModelPtr samplerModel(int tokenCount);

    // The first bucket that holds the count; StyleTTS2Error (noBucketAvailable) above 256.
    int resolveBucket(int tokenCount) const;
    std::filesystem::path repoDir() const;
    void unload();

    // The compute units each default stage is loaded with under a setting, in load order.
    static platform::ml::ComputeUnits unitsFor(const std::string& fileName, platform::ml::ComputeUnits setting);

private:
    enum class Slot { textEncoder, bert, refEncoder, sampler, durationPredictor, f0nHarSource, decoderPre, decoderUpsample };
    ModelPtr get(Slot slot) const;
    ModelPtr bucketModel(int tokenCount, bool sampler);
    ModelPtr loadModel(const std::filesystem::path& folder, const std::string& fileName,
                       platform::ml::ComputeUnits units) const;

    AppLogger logger_{"StyleTTS2ModelStore"};
    mutable std::mutex mutex_;
    std::map<Slot, ModelPtr> defaults_;
    std::map<int, ModelPtr> bucketBertModels_;
    std::map<int, ModelPtr> bucketSamplerModels_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
};

}  // namespace ostrel
