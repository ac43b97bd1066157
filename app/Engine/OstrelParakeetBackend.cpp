#include "app/Engine/OstrelParakeetBackend.hpp"

#include "app/Engine/SpeechModelUnavailable.hpp"

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderState.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/Download/ModelAvailability.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

#include <new>
#include <system_error>
#include <utility>

namespace wendlow {

namespace {

namespace fs = std::filesystem;

constexpr ostrel::AsrModelVersion modelVersion = ostrel::AsrModelVersion::v2;
constexpr ostrel::ParakeetEncoderPrecision encoderPrecision = ostrel::ParakeetEncoderPrecision::int8;

// The files of a Parakeet TDT v2 set that `folder` itself lacks, in name order.
std::vector<std::string> missingFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& n : ostrel::asrModelVersion::requiredModels(modelVersion, encoderPrecision)) names.push_back(n);
    names.push_back(ostrel::asrModelVersion::vocabularyFile(modelVersion));
    std::vector<std::string> missing;
    for (const auto& n : names) {
        std::error_code ec;
        if (!fs::exists(folder / n, ec)) missing.push_back(n);
    }
    return missing;
}

// Runs a step that may fetch from the model hub; a hub that cannot be reached becomes the
// failure that says what to do.
template <class F>
auto fetching(const fs::path& folder, F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (...) {
        const auto error = std::current_exception();
        if (ostrel::isModelHubUnreachable(error)) throw SpeechModelUnavailable(folder, error);
        throw;
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

struct OstrelLoadedModels final : LoadedModels {
    explicit OstrelLoadedModels(ostrel::AsrModels m) : models(std::move(m)) {}
    ostrel::AsrModels models;
};

struct OstrelDecoderState final : DecoderState {
    explicit OstrelDecoderState(int layers) : state(layers) {}
    ostrel::TdtDecoderState state;
};

ostrel::ASRConfig configFor(const RecogniserSettings& s) {
    ostrel::TdtConfig tdt;
    tdt.includeTokenDuration = s.includeTokenDuration;
    tdt.maxSymbolsPerStep = s.maxSymbolsPerStep;
    tdt.durationBins = s.durationBins;
    tdt.blankId = s.blankId;
    tdt.boundarySearchFrames = s.boundarySearchFrames;
    tdt.maxTokensPerChunk = s.maxTokensPerChunk;
    tdt.consecutiveBlankLimit = s.consecutiveBlankLimit;
    return ostrel::ASRConfig(s.sampleRate, std::move(tdt), s.encoderHiddenSize, s.parallelChunkConcurrency,
                             s.streamingEnabled, s.streamingThreshold, s.melChunkContextOverride,
                             s.dualDecodeArbitration, s.seamGapRepair, s.seamGapRepairMinGapSeconds);
}

// The speech library's batch recogniser, built once with the application's settings.
class OstrelRecogniser final : public Recogniser {
public:
    explicit OstrelRecogniser(const RecogniserSettings& settings) : manager_(configFor(settings)) {}

    void loadModels(std::shared_ptr<LoadedModels> models) override {
        const auto* loaded = dynamic_cast<const OstrelLoadedModels*>(models.get());
        if (!loaded) throw platform::Error("The Parakeet model set was not loaded.");
        manager_.loadModels(loaded->models);
    }
    int decoderLayerCount() override { return manager_.decoderLayerCount(); }
    std::unique_ptr<DecoderState> makeDecoderState(int decoderLayers) override {
        // A state that cannot be allocated is reported to the caller instead of ending the process.
        try {
            return std::make_unique<OstrelDecoderState>(decoderLayers);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    RecognitionResult transcribe(const std::vector<float>& samples, DecoderState& state) override {
        auto& decoder = dynamic_cast<OstrelDecoderState&>(state);
        const ostrel::ASRResult r = manager_.transcribe(samples, decoder.state);
        RecognitionResult out;
        out.text = r.text;
        out.confidence = r.confidence;
        out.duration = r.duration;
        out.processingTime = r.processingTime;
        if (r.tokenTimings) {
            std::vector<RecognisedToken> tokens;
            tokens.reserve(r.tokenTimings->size());
            for (const auto& t : *r.tokenTimings) tokens.push_back({t.token, t.startTime, t.endTime, t.confidence});
            out.tokenTimings = std::move(tokens);
        }
        return out;
    }

private:
    ostrel::AsrManager manager_;
};

// The Parakeet TDT v2 set from the speech library's model cache (downloaded when missing),
// or from a local folder that holds the model folders and the vocabulary itself.
class OstrelParakeetBackend final : public ParakeetBackend {
public:
    explicit OstrelParakeetBackend(std::optional<fs::path> modelDir) : modelDir_(std::move(modelDir)) {}

    fs::path download(const Relay& relay) override {
        if (modelDir_) {
            const auto missing = missingFiles(*modelDir_);
            if (!missing.empty())
                throw platform::Error("No complete Parakeet TDT v2 model set in " + modelDir_->string() +
                                      " (missing " + joined(missing) + ")");
            return *modelDir_;
        }
        return fetching(cacheDirectory(), [&] {
            return ostrel::AsrModels::download(std::nullopt, false, modelVersion, encoderPrecision, relay);
        });
    }

    std::shared_ptr<LoadedModels> load(const fs::path& folder, const Relay& relay) override {
        if (modelDir_)
            return std::make_shared<OstrelLoadedModels>(
                ostrel::AsrModels::loadFromFolder(folder, modelVersion, encoderPrecision));
        return std::make_shared<OstrelLoadedModels>(fetching(folder, [&] {
            return ostrel::AsrModels::load(folder, std::nullopt, modelVersion, encoderPrecision, std::nullopt, relay);
        }));
    }

    std::unique_ptr<Recogniser> makeRecogniser(const RecogniserSettings& settings) override {
        return std::make_unique<OstrelRecogniser>(settings);
    }

    fs::path cacheDirectory() const override {
        return modelDir_ ? *modelDir_ : ostrel::MLModelConfigurationUtils::defaultModelsDirectory(ostrel::Repo::parakeetV2);
    }

    bool modelsExist(const fs::path& folder) const override {
        if (modelDir_) return missingFiles(folder).empty();
        return ostrel::AsrModels::modelsExist(folder, modelVersion, encoderPrecision);
    }

private:
    std::optional<fs::path> modelDir_;
};

}  // namespace

std::shared_ptr<ParakeetBackend> makeParakeetBackend(std::optional<std::filesystem::path> modelDir) {
    return std::make_shared<OstrelParakeetBackend>(std::move(modelDir));
}

}  // namespace wendlow
