#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/Kestril/KestrilVariant.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

// The Kestril models of one variant: the encoder loaded by loadIfNeeded, the frame-bucket
// synthesizer models loaded on first use and kept. Calls may come from any thread.
class KestrilModelStore {
public:
    using ModelPtr = std::shared_ptr<const platform::ml::Model>;
    struct Bucket {
        ModelPtr model;
        int bucket = 0;
    };

    KestrilModelStore(KestrilVariant variant, std::optional<std::filesystem::path> directory,
                      platform::ml::ComputeUnits computeUnits);

    void loadIfNeeded();
    // KestrilError (notInitialized) before loadIfNeeded or after unload.
    ModelPtr encoder() const;
    // The smallest bucket holding the frames; KestrilError (durationOverflow) above 2048.
    Bucket synthesizer(int frames);
    // Drops every model; the repository folder stays known.
    void unload();

    static int bucketFor(std::int64_t frames);

private:
    ModelPtr loadModel(const std::filesystem::path& repoDir, const std::string& fileName) const;

    AppLogger logger_{"KestrilModelStore"};
    KestrilVariant variant_;
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
    mutable std::mutex mutex_;
    ModelPtr encoderModel_;
    std::map<int, ModelPtr> bucketModels_;
    std::optional<std::filesystem::path> repoDirectory_;
};

}  // namespace ostrel
