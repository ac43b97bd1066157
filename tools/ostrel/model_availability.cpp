#include "model_availability.hpp"

#include <system_error>

#include "speech/Shared/MLModelConfigurationUtils.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

ModelNeed modelNeed(Repo repo, const fs::path& root, std::string supply) {
    return {"the model set " + repo::rawValue(repo), repo::remotePath(repo), root / repo::folderName(repo),
            std::move(supply)};
}

ModelNeed ttsNeed(Repo repo, const std::optional<fs::path>& modelDir) {
    return modelNeed(repo, modelDir ? *modelDir : TtsCacheDirectory::path() / "Models");
}

std::string demoModelSupply() {
    fs::path demo = "models/demo-tdt-en";
#ifdef OSTREL_BUNDLED_DEMO_MODEL
    std::error_code ec;
    if (fs::is_directory(OSTREL_BUNDLED_DEMO_MODEL, ec)) demo = OSTREL_BUNDLED_DEMO_MODEL;
#endif
    return "--model-dir DIR (the bundled demo model: --model-dir " + demo.string() + ")";
}

namespace {
ModelNeed parakeetNeed(Repo repo, const std::string& generation) {
    return {"the Parakeet TDT 0.6B " + generation + " model set", repo::remotePath(repo),
            MLModelConfigurationUtils::defaultModelsDirectory(repo), demoModelSupply()};
}
}  // namespace

ModelNeed parakeetV2Need() { return parakeetNeed(Repo::parakeetV2, "v2"); }
ModelNeed parakeetV3Need() { return parakeetNeed(Repo::parakeetV3, "v3"); }

std::optional<fs::path> diarizerModelFolder(const fs::path& dir, const NameSet& required) {
    std::error_code ec;
    for (const auto& name : required)
        if (fs::exists(dir / name, ec)) return dir;
    if (dir.filename() == "speaker-diarization" && fs::is_directory(dir, ec)) return dir;
    if (fs::is_directory(dir / "speaker-diarization", ec)) return dir / "speaker-diarization";
    return std::nullopt;
}

ModelUnavailable::ModelUnavailable(const ModelNeed& need, const std::exception_ptr& error)
    : std::runtime_error(unavailableModelText(need.what, need.repository, need.folder, error) +
                         ". Give a local copy with " + need.supply + ".") {}

}  // namespace ostrel::tool
