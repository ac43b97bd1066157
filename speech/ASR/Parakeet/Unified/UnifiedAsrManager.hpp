#pragma once
// Whole-buffer recognition with the offline unified encoder: windows of just under 15 s that
// overlap by 2 s, each encoded on its own and decoded from a fresh decoder, their tokens merged
// at the seams as long recordings are. Also stands behind the streaming interface, where it
// collects the audio and transcribes it all when the stream finishes.
//
// Operations run one at a time through the gate; appending audio and the getters may run
// meanwhile. The callback is called with no lock held and may call any operation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedRecogniserCore.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

namespace ostrel {

class Tokenizer;

// Window layout of the offline recogniser: windows of W = whole frames in 15 s (239,360
// samples at 16 kHz) overlapping by whole frames in min(W / 2, 2 s).
struct UnifiedBatchLayout {
    UnifiedConfig config;

    std::int64_t windowSamples() const;
    std::int64_t overlapSamples() const;
    std::int64_t strideSamples() const { return windowSamples() - overlapSamples(); }
    std::vector<std::int64_t> chunkStarts(std::int64_t totalSamples) const;
};

class UnifiedAsrManager final : public StreamingAsrManager, public UnifiedRecogniserCore {
public:
    struct TranscriptionWithTimings {
        std::string text;
        std::vector<TokenTiming> tokenTimings;
    };

    // Without a configuration: CPU and Neural Engine, low-precision accumulation allowed.
    UnifiedAsrManager(std::optional<platform::ml::ModelConfiguration> configuration, const UnifiedConfig& config,
                      UnifiedEncoderPrecision encoderPrecision);
    ~UnifiedAsrManager() override;

    void loadModels(const std::filesystem::path& from);
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                    DownloadProgressHandler progressHandler = {});
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt,
                                     const std::optional<std::filesystem::path>& ctcModelDirectory = std::nullopt);

    std::string transcribe(std::span<const float> samples);
    TranscriptionWithTimings transcribeWithTimings(std::span<const float> samples);
    std::string transcribe(const platform::AudioPCMBuffer& buffer);

    // StreamingAsrManager: audio collects until finish, which transcribes all of it.
    std::string displayName() const override { return "Parakeet Unified 0.6B (offline 15s batch)"; }
    void loadModels() override;
    void appendAudio(const platform::AudioPCMBuffer& buffer) override;
    void appendSamples(std::span<const float> samples);
    void processBufferedAudio() override {}
    // A failure keeps the collected audio, so a retry transcribes it again.
    std::string finish() override;
    std::string getPartialTranscript() const override;
    void setPartialTranscriptCallback(TranscriptCallback callback) override;
    void reset() override;
    void cleanup() noexcept override;

    const UnifiedBatchLayout& layout() const noexcept { return layout_; }
    std::size_t bufferedSampleCount() const;

    // Timings of merged tokens (timestamps in encoder frames); a shared frame clips the earlier
    // token's end, and the last end never passes clipDuration when one is given.
    static std::vector<TokenTiming> tokenTimings(const std::vector<ChunkToken>& merged, double secondsPerFrame,
                                                 const std::map<std::int64_t, std::string>& vocabulary,
                                                 std::optional<double> clipDuration);

private:
    std::vector<ChunkToken> decodedTokens(std::span<const float> samples, const Tokenizer& tokenizer);
    std::vector<ChunkToken> transcribeWindow(std::span<const float> samples, std::int64_t chunkStart,
                                             std::int64_t chunkEnd);
    std::string rescoreIfConfigured(const std::string& text, const std::vector<ChunkToken>& merged,
                                    std::span<const float> samples) const;
    std::string textOf(const std::vector<ChunkToken>& merged, const Tokenizer& tokenizer) const;
    std::shared_ptr<Tokenizer> requireTokenizer() const;
    std::string transcribeLocked(std::span<const float> samples);

    UnifiedBatchLayout layout_;
    std::vector<float> bufferedSamples_;
    std::string lastTranscript_;
    TranscriptCallback partialCallback_;
};

}  // namespace ostrel
