#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"
#include "platform/ml/ModelConfiguration.hpp"
#include "platform/Audio/AudioBuffer.hpp"
#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderState.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderV3.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/ProgressEmitter.hpp"
#include "speech/Shared/TokenLanguageFilter.hpp"

namespace ostrel {

// The batch recogniser of the Parakeet TDT model sets. Its state is guarded by one mutex that
// is never held across a model prediction; several threads may transcribe on one object, and
// clones (makeWorkerClone) share the loaded models. The caller owns the decoder state.
class AsrManager {
public:
    static constexpr int modelWindowSamples = 240000;
    static constexpr int samplesPerFrame = 1280;

    explicit AsrManager(ASRConfig config = ASRConfig::defaults(), std::optional<AsrModels> models = std::nullopt);
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;

    void loadModels(const AsrModels& models);
    // A new recogniser over the same loaded set; null when none is installed.
    std::shared_ptr<AsrManager> makeWorkerClone() const;
    void reset();
    void cleanup();

    bool isAvailable() const;
    int decoderLayerCount() const;
    std::optional<AsrModelVersion> modelVersion() const;
    int parallelChunkConcurrency() const;
    bool melChunkContext() const;
    // Whether the loaded preprocessor and encoder take input of any length (a free time axis):
    // a take of at most one window then runs on its own frames instead of the padded window.
    bool frontEndTakesAnyLength() const;
    bool dualDecodeArbitration() const { return config_.dualDecodeArbitration; }
    bool seamGapRepair() const { return config_.seamGapRepair; }
    double seamGapRepairMinGapSeconds() const { return config_.seamGapRepairMinGapSeconds; }
    const ASRConfig& config() const noexcept { return config_; }
    Vocabulary vocabulary() const;
    ProgressStream transcriptionProgressStream();

    // 16 kHz mono samples in, a result out; decodes from and advances `decoderState`.
    // Up to one window (240,000 samples) is decoded directly (padded to the window only for
    // fixed-shape models); longer audio is decoded in
    // overlapping chunks on clones of this recogniser (the decoder state is then not used) and
    // reports its progress on transcriptionProgressStream(). Throws ASRError (notInitialized,
    // invalidAudioData, processingFailed), model runtime errors, platform::Cancelled.
    ASRResult transcribe(const std::vector<float>& samples, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, std::stop_token stop = {});
    // A PCM buffer, converted to 16 kHz mono first (converter errors pass through).
    ASRResult transcribe(const platform::AudioPCMBuffer& buffer, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, std::stop_token stop = {});
    // An audio file of any format the decoders know. Files estimated above
    // config().streamingThreshold samples are read disk-backed and decoded in chunks.
    ASRResult transcribe(const std::filesystem::path& file, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, std::stop_token stop = {});
    ASRResult transcribeDiskBacked(const std::filesystem::path& file, TdtDecoderState& decoderState,
                                   std::optional<Language> language = std::nullopt, std::stop_token stop = {});
    ASRResult transcribeWithState(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                  std::optional<Language> language = std::nullopt, std::stop_token stop = {});

    // One window of a live stream, decoded on the caller's state; tokens that repeat the end of the
    // previous output are removed. The last window, and a window whose state has already taken
    // tokens, decode from a fresh state (left in the caller's) from a little before the previous
    // output's last word, and the word seam rules settle what both windows heard.
    struct ChunkResult {
        std::vector<int> tokens;
        std::vector<int> timestamps;  // frames from the window's start
        std::vector<float> confidences;
        int encoderSequenceLength = 0;
        int droppedPreviousTokens = 0;
    };
    ChunkResult transcribeChunk(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                const std::vector<int>& previousTokens,
                                const std::optional<std::vector<int>>& previousTokenTimestamps, int globalFrameOffset,
                                bool isLastChunk, std::optional<Language> language = std::nullopt,
                                std::stop_token stop = {});

    // Seam helpers.
    static std::pair<std::vector<float>, int> frameAlignedAudio(const std::vector<float>& samples, bool allowAlignment);
    static std::string wordCore(const std::vector<std::string>& pieces);
    static std::vector<std::string> firstWordPieces(const std::vector<std::string>& pieces);
    static std::optional<int> trailingWordStartIndex(const std::vector<std::string>& pieces);
    static bool isPunctuationPiece(const std::string& piece);

    struct InferenceResult {
        TdtHypothesis hypothesis;
        int encoderSequenceLength = 0;
    };
    // One zero-filled window through the preprocessor, the encoder and the decoder.
    InferenceResult executeMLInferenceWithTimings(const std::vector<float>& samples, std::optional<int> originalLength,
                                                  std::optional<int> actualAudioFrames, TdtDecoderState& decoderState,
                                                  int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                                                  std::optional<Language> language,
                                                  std::optional<int> emitTokensAfterGlobalFrame,
                                                  std::optional<int> initialTimeIndexOverride,
                                                  std::stop_token stop = {});
    std::shared_ptr<platform::ml::DictionaryFeatureProvider> preparePreprocessorInput(const std::vector<float>& samples,
                                                                                      std::optional<int> actualLength);

    std::string convertTokensToText(const std::vector<int>& tokenIds) const;
    float calculateConfidence(int tokenCount, bool isEmpty, const std::vector<float>& tokenConfidences) const;
    std::vector<TokenTiming> createTokenTimings(const std::vector<int>& tokenIds, const std::vector<int>& timestamps,
                                                const std::vector<float>& confidences,
                                                const std::vector<int>& tokenDurations) const;
    // The current tokens without the run they repeat from the end of `previous`. When the run
    // found lies inside the previous tokens' last stretch, the previous tokens after it were
    // decoded again too; `previousDecodedAgain`, when given, receives how many there are (0 otherwise).
    std::pair<std::vector<int>, int> removeDuplicateTokenSequence(
        const std::vector<int>& previous, const std::vector<int>& current, int maxOverlap,
        const std::optional<std::vector<int>>& previousTimestamps,
        const std::optional<std::vector<int>>& currentTimestamps, int frameTolerance,
        int* previousDecodedAgain = nullptr) const;

    const AppLogger& logger() const noexcept { return logger_; }

private:
    struct Installed {
        std::optional<AsrModels> asrModels;
        LoadedModel preprocessor, encoder, decoder, joint;
    };
    Installed installed() const;
    void install(const AsrModels& models);
    static void prewarmSharedCache();

    AppLogger logger_{"ASR"};
    const ASRConfig config_;
    mutable std::mutex mutex_;
    Installed models_;
    Vocabulary vocabulary_;
    ProgressEmitter progressEmitter_;
    const platform::ml::PredictionOptions predictionOptions_{};
    const AudioConverter audioConverter_{};
};

// The emission delay in frames from TDT_EMISSION_DELAY_FRAMES (default 1).
int tdtEmissionDelayFrames();

}  // namespace ostrel
