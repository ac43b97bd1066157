#include "app/Engine/OstrelParakeetBackend.hpp"

#include "platform/Error.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace wendlow {

namespace {

// The speech library's batch recogniser (AsrModels, AsrManager) is bound here. Until it is
// part of the build, warm-ups fail with a clear message and dictation reports it.
class OstrelParakeetBackend final : public ParakeetBackend {
public:
    explicit OstrelParakeetBackend(std::optional<std::filesystem::path> modelDir) : modelDir_(std::move(modelDir)) {}

    std::filesystem::path download(const Relay&) override {
        if (modelDir_) {
            if (!modelsExist(*modelDir_))
                throw platform::Error("No complete Parakeet TDT v2 model set in " + modelDir_->string());
            return *modelDir_;
        }
        throw unavailable();
    }
    std::shared_ptr<LoadedModels> load(const std::filesystem::path&, const Relay&) override { throw unavailable(); }
    std::unique_ptr<Recogniser> makeRecogniser(const RecogniserSettings&) override { throw unavailable(); }
    std::filesystem::path cacheDirectory() const override {
        return modelDir_ ? *modelDir_ : ostrel::MLModelConfigurationUtils::defaultModelsDirectory(ostrel::Repo::parakeetV2);
    }
    bool modelsExist(const std::filesystem::path& folder) const override {
        std::error_code ec;
        return std::filesystem::is_directory(folder, ec) && std::filesystem::exists(folder / "Encoder.mlmodelc", ec) &&
               std::filesystem::exists(folder / "Preprocessor.mlmodelc", ec);
    }

private:
    static platform::Error unavailable() {
        return platform::Error("The Parakeet speech recogniser is not available in this build.");
    }
    std::optional<std::filesystem::path> modelDir_;
};

}  // namespace

std::shared_ptr<ParakeetBackend> makeParakeetBackend(std::optional<std::filesystem::path> modelDir) {
    return std::make_shared<OstrelParakeetBackend>(std::move(modelDir));
}

}  // namespace wendlow
