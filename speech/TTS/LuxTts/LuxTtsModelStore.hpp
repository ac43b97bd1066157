#pragma once

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/TTS/LuxTts/LuxTtsTokenizer.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::ml {
class Model;
}

namespace ostrel {

// Finds or fetches the LuxTTS repository folder ("luxtts" under the models root).
namespace LuxTtsResourceDownloader {
// The synthesis cache's "Models" folder, created when missing.
std::filesystem::path defaultCacheRoot();
// Returns root + "luxtts" once every required file of the variant is present and complete
// (compiled models pass the layout check); downloads otherwise. Throws downloadFailed.
std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory, const std::string& variant,
                                   DownloadProgressHandler progressHandler = {});
}  // namespace LuxTtsResourceDownloader

// Owns the loaded LuxTTS models and token table; vocoders are loaded per bucket on first use.
class LuxTtsModelStore {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    LuxTtsModelStore(std::optional<std::filesystem::path> directory, std::string variant,
                     std::optional<platform::ml::ComputeUnits> computeUnitsOverride = std::nullopt);

    void loadIfNeeded(DownloadProgressHandler progressHandler = {});
    ModelPtr textEncoder() const;  // notInitialized when absent
    ModelPtr fmDecoder() const;
    LuxTtsTokenizer tokenizer() const;
    std::optional<LuxTtsTokenizer> loadedTokenizer() const;
    ModelPtr vocoder(int bucket);
    void unload();

    const std::string& variant() const noexcept { return variant_; }
    platform::ml::ComputeUnits mainComputeUnits() const;
    platform::ml::ComputeUnits vocoderComputeUnits() const;

private:
    ModelPtr loadModel(const std::filesystem::path& repoDir, const std::string& fileName,
                       platform::ml::ComputeUnits units) const;

    std::optional<std::filesystem::path> directory_;
    std::string variant_;
    std::optional<platform::ml::ComputeUnits> computeUnitsOverride_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> repoDirectory_;
    ModelPtr textEncoderModel_;
    ModelPtr fmDecoderModel_;
    std::map<int, ModelPtr> vocoderModels_;
    std::optional<LuxTtsTokenizer> loadedTokenizer_;
};

}  // namespace ostrel
