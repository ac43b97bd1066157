#pragma once

#include "speech/Shared/Download/DownloadTypes.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// The recogniser settings the application builds its one Parakeet TDT recogniser with.
struct RecogniserSettings {
    int sampleRate = 16000;
    bool includeTokenDuration = true;
    int maxSymbolsPerStep = 10;
    std::vector<int> durationBins{0, 1, 2, 3, 4};
    int blankId = 1024;
    int boundarySearchFrames = 20;
    int maxTokensPerChunk = 150;
    int consecutiveBlankLimit = 5;
    int encoderHiddenSize = 1024;
    int parallelChunkConcurrency = 4;
    bool streamingEnabled = true;
    int streamingThreshold = 480000;  // samples
    std::optional<bool> melChunkContextOverride;
    bool dualDecodeArbitration = false;
    bool seamGapRepair = false;
    double seamGapRepairMinGapSeconds = 1.5;

    bool operator==(const RecogniserSettings&) const = default;
};

// One token of a recogniser result.
struct RecognisedToken {
    std::string token;
    double startTime = 0;
    double endTime = 0;
    float confidence = 0;
};

// What one recognition returns.
struct RecognitionResult {
    std::string text;
    float confidence = 0;
    double duration = 0;        // seconds of audio
    double processingTime = 0;  // seconds
    std::optional<std::vector<RecognisedToken>> tokenTimings;
};

// The decoder state of one call, made fresh each time.
class DecoderState {
public:
    virtual ~DecoderState() = default;
};

// A loaded model set (opaque to the adapter).
class LoadedModels {
public:
    virtual ~LoadedModels() = default;
};

// The recogniser built once and kept.
class Recogniser {
public:
    virtual ~Recogniser() = default;
    virtual void loadModels(std::shared_ptr<LoadedModels> models) = 0;
    virtual int decoderLayerCount() = 0;
    virtual std::unique_ptr<DecoderState> makeDecoderState(int decoderLayers) = 0;
    virtual RecognitionResult transcribe(const std::vector<float>& samples, DecoderState& state) = 0;
};

// The speech library's side of the adapter: download, load and build of the Parakeet TDT v2
// set, and where its cache lies. Every call may block and throw.
class ParakeetBackend {
public:
    using Relay = std::function<void(const ostrel::DownloadProgress&)>;

    virtual ~ParakeetBackend() = default;
    // The model folder (the default cache when nothing is given), downloading what is missing.
    virtual std::filesystem::path download(const Relay& relay) = 0;
    virtual std::shared_ptr<LoadedModels> load(const std::filesystem::path& folder, const Relay& relay) = 0;
    virtual std::unique_ptr<Recogniser> makeRecogniser(const RecogniserSettings& settings) = 0;
    virtual std::filesystem::path cacheDirectory() const = 0;
    virtual bool modelsExist(const std::filesystem::path& folder) const = 0;
};

}  // namespace wendlow
