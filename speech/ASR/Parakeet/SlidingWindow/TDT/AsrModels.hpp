#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"
#include "speech/Shared/TokenLanguageFilter.hpp"

namespace ostrel {

// The Parakeet TDT model generations.
enum class AsrModelVersion { v2, v3, tdtCtc110m, tdtJa };

namespace asrModelVersion {
int blankId(AsrModelVersion v);
int decoderLayers(AsrModelVersion v);
int encoderHiddenSize(AsrModelVersion v);
bool hasFusedEncoder(AsrModelVersion v);
Repo repo(AsrModelVersion v);
// "v2", "v3", "tdtCtc110m", "tdtJa".
std::string name(AsrModelVersion v);
std::optional<AsrModelVersion> fromName(const std::string& name);
// The generation's file names.
std::string preprocessorFile(AsrModelVersion v);
std::optional<std::string> encoderFile(AsrModelVersion v, ParakeetEncoderPrecision precision);
std::string decoderFile(AsrModelVersion v);
std::string jointFile(AsrModelVersion v);
std::string vocabularyFile(AsrModelVersion v);
NameSet requiredModels(AsrModelVersion v, ParakeetEncoderPrecision precision);
}  // namespace asrModelVersion

enum class AsrModelsErrorCase { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

class AsrModelsError : public platform::CaseError<AsrModelsErrorCase> {
public:
    static AsrModelsError modelNotFound(const std::string& name, const std::filesystem::path& location);
    static AsrModelsError downloadFailed(const std::string& message);
    static AsrModelsError loadingFailed(const std::string& message);
    static AsrModelsError modelCompilationFailed(const std::string& message);

private:
    using CaseError::CaseError;
};

// Loads named models of one repository under a models root (the model hub's loader with its
// recovery, or a test's stand-in).
using RepositoryModelLoader = std::function<std::map<std::string, LoadedModel>(
    Repo repo, const std::vector<std::string>& modelNames, const std::filesystem::path& modelsRoot,
    ComputeUnits computeUnits, const std::optional<std::string>& variant, const DownloadConfig& config,
    DownloadProgressHandler progressHandler)>;

// Fetches one small file from the model hub (address, description); returns its bytes.
using HubFileFetcher = std::function<std::string(const std::string& url, const std::string& description)>;

// One loaded Parakeet TDT model set. Copies share the loaded models.
struct AsrModels {
    LoadedModel encoder;  // null for tdtCtc110m
    LoadedModel preprocessor;
    LoadedModel decoder;
    LoadedModel joint;
    LoadedModel ctcHead;  // only ever set for tdtCtc110m
    ModelConfiguration configuration;
    Vocabulary vocabulary;
    AsrModelVersion version = AsrModelVersion::v2;

    bool usesSplitFrontend() const { return version != AsrModelVersion::tdtCtc110m; }

    static const AppLogger& logger();
    static const NameSet& requiredModelNames();

    static std::filesystem::path defaultCacheDirectory(AsrModelVersion version);
    static ModelConfiguration defaultConfiguration();
    // Intra-op threads per model when `workers` recognisers share one loaded set: the usable cores
    // split evenly between them, at least one.
    static int threadsPerModel(int usableCores, int workers);
    static ModelConfiguration optimizedConfiguration(bool enableFP16);
    // Intra-op threads of the prediction network and the joint. A call streams about 25 MB of
    // weights through a few million multiply-adds, so one core's memory bandwidth bounds it; a
    // small pool splits each product's output rows between cores, which read their rows side by
    // side. The pool follows the configuration's count, which already splits the cores between
    // the recognisers that share one loaded set (0, the runtime's default, counts as the usable
    // cores), up to `maxStepModelThreads`, the front end's count for one recogniser on a
    // desktop. Any pool gives the same results: each output element is still summed on one
    // core in the same order.
    static constexpr int maxStepModelThreads = 4;
    static int stepModelThreads(int threadCount, int usableCores);
    // `configuration` as the prediction network and the joint are loaded with it: they run on
    // the row kernels (`ModelConfiguration::singleRowProducts`), whose threads keep looking for
    // the next call between the window's 120 to 150 calls, and the engine's own pool blocks when
    // idle. Both models loaded with one returned configuration share its team of threads.
    static ModelConfiguration stepConfiguration(ModelConfiguration configuration);
    // `configuration` as the preprocessor and the encoder are loaded with it: their threads spin
    // while a prediction runs, as the encoder's operators follow one another back to back (a 5 s
    // take's release-to-text time fell by about a quarter on 4 cores).
    static ModelConfiguration frontEndConfiguration(ModelConfiguration configuration);
    static platform::ml::PredictionOptions optimizedPredictionOptions() { return {}; }

    // Presence checks: `directory` is a repository folder; files are looked for in its parent's
    // folder named after the generation's repository.
    static bool modelsExist(const std::filesystem::path& directory);
    static bool modelsExist(const std::filesystem::path& directory, AsrModelVersion version,
                            ParakeetEncoderPrecision precision);
    static bool isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision);

    // The model hub's loader (ModelHub::loadModels).
    static RepositoryModelLoader hubLoader();
    static HubFileFetcher hubFetcher();

    static std::filesystem::path download(const std::optional<std::filesystem::path>& to, bool force,
                                          AsrModelVersion version, ParakeetEncoderPrecision precision,
                                          DownloadProgressHandler progressHandler = {},
                                          const RepositoryModelLoader& loader = {}, const HubFileFetcher& fetcher = {});
    static AsrModels load(const std::filesystem::path& from, const std::optional<ModelConfiguration>& configuration,
                          AsrModelVersion version, ParakeetEncoderPrecision precision,
                          std::optional<ComputeUnits> encoderComputeUnits = std::nullopt,
                          DownloadProgressHandler progressHandler = {}, const RepositoryModelLoader& loader = {});
    static AsrModels downloadAndLoad(const std::optional<std::filesystem::path>& to,
                                     const std::optional<ModelConfiguration>& configuration, AsrModelVersion version,
                                     ParakeetEncoderPrecision precision,
                                     std::optional<ComputeUnits> encoderComputeUnits = std::nullopt,
                                     DownloadProgressHandler progressHandler = {});
    static AsrModels loadFromCache(const std::optional<ModelConfiguration>& configuration, AsrModelVersion version,
                                   std::optional<ComputeUnits> encoderComputeUnits = std::nullopt,
                                   DownloadProgressHandler progressHandler = {});
    static AsrModels loadWithAutoRecovery(const std::optional<std::filesystem::path>& from,
                                          const std::optional<ModelConfiguration>& configuration,
                                          std::optional<ComputeUnits> encoderComputeUnits = std::nullopt,
                                          DownloadProgressHandler progressHandler = {});

    // A folder that holds a generation's model folders and vocabulary file itself, loaded
    // straight with the model runtime (no model hub, no cache layout).
    static AsrModels loadFromFolder(const std::filesystem::path& folder, AsrModelVersion version,
                                    ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                                    const std::optional<ModelConfiguration>& configuration = std::nullopt);
    // The generation a folder of model files holds, judged by its file names; none when it holds no set.
    static std::optional<AsrModelVersion> detectVersion(const std::filesystem::path& folder);

    static void ensureVocabularyDownloaded(AsrModelVersion version, ParakeetEncoderPrecision precision,
                                           const std::filesystem::path& targetDir, const HubFileFetcher& fetcher = {});
    static Vocabulary loadVocabulary(const std::filesystem::path& from, AsrModelVersion version);
    // Reads one vocabulary file (array of pieces, or object of decimal ids to pieces).
    static Vocabulary readVocabularyFile(const std::filesystem::path& file, const std::string& fileName);
};

}  // namespace ostrel
