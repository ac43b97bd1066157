#pragma once

#include <filesystem>
#include <memory>

#include "speech/ASR/Canary/CanaryPrecision.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

class AppLogger;
class Tokenizer;

// One loaded Canary model set: preprocessor, encoder, decoder, projection and the vocabulary.
// Copies share the models; a set never changes after it is made.
struct CanaryModels {
    LoadedModel preprocessor;
    LoadedModel encoder;
    LoadedModel decoder;
    LoadedModel projection;
    std::shared_ptr<const Tokenizer> tokenizer;

    static const AppLogger& logger();

    // Application Support "Ostrel/Models" (under the temporary folder when there is none).
    static std::filesystem::path modelsRootDirectory();
    // The models root plus "canary-1b-v2".
    static std::filesystem::path modelFolder();

    // Returns the model folder. Without `force`, a folder holding every required entry of the
    // precision is returned as it is (no network); with `force` it is deleted and fetched again.
    static std::filesystem::path download(CanaryPrecision precision, bool force = false,
                                          DownloadProgressHandler progressHandler = {});
    // Loads the four models (each with its own compute units) and "vocab.json".
    static CanaryModels load(const std::filesystem::path& folder, CanaryPrecision precision);
    static CanaryModels downloadAndLoad(CanaryPrecision precision, DownloadProgressHandler progressHandler = {});
    // Whether something exists at every required entry of the precision.
    static bool modelsExist(const std::filesystem::path& folder, CanaryPrecision precision);

    static LoadedModel loadModel(const std::string& name, const std::filesystem::path& folder,
                                 const ModelConfiguration& configuration);
};

}  // namespace ostrel
