#pragma once

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/TTS/NeuTts/NeuTtsConstants.hpp"
#include "speech/TTS/NeuTts/NeuTtsModels.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The NeuTTS engine: four built-in speakers, seven emotions, 24 kHz output. Loads its model
// set on first use and keeps it for its lifetime.
class NeuTtsManager {
public:
    struct Audio {
        std::vector<float> samples;
        int sampleRate = NeuTtsConstants::sampleRate;
    };

    // `modelsRoot` replaces the default models root (the synthesis cache's "Models").
    explicit NeuTtsManager(std::optional<std::filesystem::path> modelsRoot = std::nullopt)
        : modelsRoot_(std::move(modelsRoot)) {}

    void initialize(DownloadProgressHandler progressHandler = {});
    Audio synthesize(const std::string& text, const std::string& speaker = std::string(NeuTtsConstants::defaultSpeaker),
                     const std::string& emotion = std::string(NeuTtsConstants::defaultEmotion),
                     float temperature = NeuTtsConstants::temperature, int topK = NeuTtsConstants::topK,
                     std::uint64_t seed = 0);

    // The log line of one synthesis.
    static std::string timingLine(std::size_t sampleCount, int codeCount, double prefillSeconds, double decodeSeconds,
                                  int generatedTokens, double codecSeconds);

private:
    std::optional<NeuTtsModels> loadedModels() const;

    std::optional<std::filesystem::path> modelsRoot_;
    mutable std::mutex mutex_;
    std::optional<NeuTtsModels> models_;
};

}  // namespace ostrel
