#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "platform/ml/ModelConfiguration.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTypes.hpp"

namespace ostrel {

// Fixed numbers of the PocketTTS model family.
namespace PocketTtsConstants {
inline constexpr int audioSampleRate = 24000;
inline constexpr int samplesPerFrame = 1920;
inline constexpr int latentDim = 32;
inline constexpr int transformerDim = 1024;
inline constexpr int vocabSize = 4001;
inline constexpr int embeddingDim = 1024;
inline constexpr int numLsdSteps = 8;
inline constexpr int condPrefillMaxTokens = 256;
inline constexpr float temperature = 0.7f;
inline constexpr float eosThreshold = -4.0f;
inline constexpr int shortTextPadFrames = 3;
inline constexpr int longTextExtraFrames = 1;
inline constexpr int extraFramesAfterDetection = 2;
inline constexpr int shortTextWordThreshold = 5;
inline constexpr int maxTokensPerChunk = 50;
inline constexpr int kvCacheMaxLen = 512;
inline constexpr const char* defaultVoice = "alba";
inline constexpr int voicePromptLength = 125;
inline constexpr const char* defaultModelsSubdirectory = "Models";
}  // namespace PocketTtsConstants

// The ten language packs, in declaration order.
enum class PocketTtsLanguage {
    english,
    french24L,
    german,
    german24L,
    italian,
    italian24L,
    portuguese,
    portuguese24L,
    spanish,
    spanish24L
};

namespace pocket_tts_language {
const std::vector<PocketTtsLanguage>& allCases();
std::string rawValue(PocketTtsLanguage language);
// Exact, case-sensitive match of the raw values.
std::optional<PocketTtsLanguage> fromRawValue(const std::string& text);
// "v2.1/" + the raw value: the pack's folder in the model repository.
std::string repoSubdirectory(PocketTtsLanguage language);
// 6 for the plain packs, 24 for the "_24l" packs.
int transformerLayers(PocketTtsLanguage language);
}  // namespace pocket_tts_language

std::string toString(PocketTtsPrecision precision);  // "fp16" or "int8"

using platform::ml::ComputeUnits;

// Per-model compute-unit choices; an absent choice takes the placement's default.
struct PocketTtsComputeUnits {
    std::optional<ComputeUnits> conditioner;
    std::optional<ComputeUnits> flowLM;
    std::optional<ComputeUnits> flowDecoder;
    std::optional<ComputeUnits> mimiDecoder;
    std::optional<ComputeUnits> mimiEncoder;

    struct Resolved {
        ComputeUnits conditioner;
        ComputeUnits flowLM;
        ComputeUnits flowDecoder;
        ComputeUnits mimiDecoder;
        bool operator==(const Resolved&) const = default;
    };

    static PocketTtsComputeUnits defaults() { return {}; }
    static PocketTtsComputeUnits avoidNeuralEngine();
    static PocketTtsComputeUnits uniform(ComputeUnits units);
    Resolved resolved(PocketTtsModelPlacement placement) const;
    bool operator==(const PocketTtsComputeUnits&) const = default;
};

// The label used in load logs; "unknown(N)" for a value outside the four choices.
std::string pocketTtsLabel(ComputeUnits units);

enum class PocketTTSErrorCase { downloadFailed, corruptedModel, modelNotFound, processingFailed };

class PocketTTSError : public platform::CaseError<PocketTTSErrorCase> {
public:
    PocketTTSError(PocketTTSErrorCase c, std::string message);
    static PocketTTSError downloadFailed(std::string message) { return {PocketTTSErrorCase::downloadFailed, std::move(message)}; }
    static PocketTTSError corruptedModel(std::string message) { return {PocketTTSErrorCase::corruptedModel, std::move(message)}; }
    static PocketTTSError modelNotFound(std::string message) { return {PocketTTSErrorCase::modelNotFound, std::move(message)}; }
    static PocketTTSError processingFailed(std::string message) {
        return {PocketTTSErrorCase::processingFailed, std::move(message)};
    }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace ostrel
