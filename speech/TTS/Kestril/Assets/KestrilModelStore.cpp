#include "speech/TTS/Kestril/Assets/KestrilModelStore.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ModelNames.hpp"
#include "speech/TTS/Kestril/Assets/KestrilResourceDownloader.hpp"
#include "speech/TTS/Kestril/KestrilConstants.hpp"
#include "speech/TTS/Kestril/KestrilError.hpp"

namespace fs = std::filesystem;
namespace ml = platform::ml;

namespace ostrel {

KestrilModelStore::KestrilModelStore(KestrilVariant variant, std::optional<fs::path> directory,
                                     ml::ComputeUnits computeUnits)
    : variant_(variant), directory_(std::move(directory)), computeUnits_(computeUnits) {}

KestrilModelStore::ModelPtr KestrilModelStore::loadModel(const fs::path& repoDir, const std::string& fileName) const {
    const fs::path url = repoDir / fileName;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(url, ec))) throw KestrilError::modelFileNotFound(fileName);
    ml::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    try {
        return ml::Model::load(url, configuration);
    } catch (const std::exception& e) {
        throw KestrilError::corruptedModel(fileName, e.what());
    }
}

void KestrilModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (encoderModel_) return;
    }
    const fs::path folder = KestrilResourceDownloader::ensureModels(variant_, directory_);
    {
        std::lock_guard lock(mutex_);
        repoDirectory_ = folder;
    }
    auto model = loadModel(folder, ModelNames::Kestril::encoderFile);
    {
        std::lock_guard lock(mutex_);
        encoderModel_ = std::move(model);
    }
    logger_.info("Kestril " + kestril::rawValue(variant_) + " encoder loaded from " + folder.string());
}

KestrilModelStore::ModelPtr KestrilModelStore::encoder() const {
    std::lock_guard lock(mutex_);
    if (!encoderModel_) throw KestrilError::notInitialized();
    return encoderModel_;
}

int KestrilModelStore::bucketFor(std::int64_t frames) {
    for (int f : KestrilConstants::frameBuckets)
        if (f >= frames) return f;
    throw KestrilError::durationOverflow(frames, KestrilConstants::maxFrames);
}

KestrilModelStore::Bucket KestrilModelStore::synthesizer(int frames) {
    const int bucket = bucketFor(frames);
    // Loading happens under the lock so that two calls needing a new bucket load it once.
    std::lock_guard lock(mutex_);
    if (auto it = bucketModels_.find(bucket); it != bucketModels_.end()) return {it->second, bucket};
    if (!repoDirectory_) throw KestrilError::notInitialized();
    auto model = loadModel(*repoDirectory_, ModelNames::Kestril::synthesizerFile(bucket));
    bucketModels_[bucket] = model;
    logger_.info("Kestril " + kestril::rawValue(variant_) + " synthesizer bucket f" + std::to_string(bucket) +
                 " loaded");
    return {model, bucket};
}

void KestrilModelStore::unload() {
    std::lock_guard lock(mutex_);
    encoderModel_.reset();
    bucketModels_.clear();
}

}  // namespace ostrel
