#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Cohere/CohereAsrConfig.hpp"
#include "speech/ASR/Cohere/CohereMelSpectrogram.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

// The Cohere recogniser: a whole buffer of 16 kHz mono samples to text in one of fourteen
// languages, decoding one token per decoder call with the key-value cache kept outside the
// model. Audio longer than 35 s goes in 35 s windows 30 s apart. The loaded models are held by
// the caller; the pipeline holds only its front end, so calls may run at once.
class CoherePipeline {
public:
    using Tokens = std::vector<std::int64_t>;
    using Language = CohereAsrConfig::Language;

    enum class DecoderVariant { v2, v1 };  // v2: a static self-attention mask over all positions
    static std::string name(DecoderVariant v) { return v == DecoderVariant::v2 ? "v2" : "v1"; }
    static std::string compiledFileName(DecoderVariant v);
    static bool usesStaticSelfMask(DecoderVariant v) { return v == DecoderVariant::v2; }

    struct LoadedModels {
        LoadedModel encoder;
        LoadedModel decoder;
        std::map<std::int64_t, std::string> vocabulary;
        DecoderVariant decoderVariant = DecoderVariant::v2;
    };

    struct TranscriptionResult {
        std::string text;
        Tokens tokenIds;  // generated ids, without prompt and end token
        double encoderSeconds = 0;
        double decoderSeconds = 0;
        double totalSeconds = 0;
    };

    explicit CoherePipeline(std::shared_ptr<const CohereMelSpectrogram> mel) : melExtractor_(std::move(mel)) {}

    // The three folders may be one. Throws CohereAsrError::modelNotFound when nothing is at the
    // decoder's path or "vocab.json" is not an object of strings, decodingFailed when the decoder
    // takes no external cache; loader, read and JSON errors pass unchanged.
    static LoadedModels loadModels(const std::filesystem::path& encoderDir, const std::filesystem::path& decoderDir,
                                   const std::filesystem::path& vocabDir, DecoderVariant decoderVariant,
                                   ComputeUnits computeUnits);

    // One window (features beyond 35 s are cut). `maxNewTokens` zero or more; penalty 1 and
    // n-gram size below 1 switch those rules off.
    TranscriptionResult transcribe(const std::vector<float>& audio, const LoadedModels& models, Language language,
                                   int maxNewTokens, float repetitionPenalty, int noRepeatNgram) const;
    // Any length.
    TranscriptionResult transcribeLong(const std::vector<float>& audio, const LoadedModels& models, Language language,
                                       int maxNewTokens, float repetitionPenalty, int noRepeatNgram) const;

    // The windows [start, end) of a long buffer.
    static std::vector<std::pair<std::size_t, std::size_t>> longAudioWindows(std::size_t samples);

    static int encoderValidFrames(int featureLength, int encoderSeqLen, int melFrames, int encoderFrames);
    static void applyRepetitionPenalty(std::vector<float>& scores, const Tokens& history, float penalty);
    static void applyNoRepeatNgram(std::vector<float>& scores, const Tokens& history, int n);
    static std::optional<std::uint8_t> parseByteFallback(const std::string& piece);
    static std::string convertTokensToText(const Tokens& tokens, const std::map<std::int64_t, std::string>& vocabulary);
    static std::shared_ptr<platform::ml::MultiArray> buildCrossAttentionMask(int encoderSeqLen, int encoderValid,
                                                                             platform::ml::MultiArrayDataType type);
    static std::shared_ptr<platform::ml::MultiArray> buildSelfAttentionMask(int step, bool useStatic,
                                                                            platform::ml::MultiArrayDataType type);

private:
    struct Window {
        Tokens tokens;
        double encoderSeconds = 0;
        double decoderSeconds = 0;
    };
    Window runWindow(const std::vector<float>& audio, const LoadedModels& models, Language language, int maxNewTokens,
                     float repetitionPenalty, int noRepeatNgram) const;
    Tokens decodeCacheExternal(const std::shared_ptr<platform::ml::MultiArray>& encoderHidden, int encoderValid,
                               Language language, int maxNewTokens, float repetitionPenalty, int noRepeatNgram,
                               const LoadedModel& decoder, bool useStaticSelfMask) const;

    std::shared_ptr<const CohereMelSpectrogram> melExtractor_;
};

}  // namespace ostrel
