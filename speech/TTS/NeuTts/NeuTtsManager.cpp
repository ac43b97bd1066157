#include "speech/TTS/NeuTts/NeuTtsManager.hpp"

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/NeuTts/NeuTtsSynthesizer.hpp"

#include <cstdio>

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger log("NeuTtsManager");
    return log;
}

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

std::optional<NeuTtsModels> NeuTtsManager::loadedModels() const {
    std::lock_guard lock(mutex_);
    return models_;
}

void NeuTtsManager::initialize(DownloadProgressHandler progressHandler) {
    if (loadedModels()) return;
    NeuTtsModels models = NeuTtsModels::load(modelsRoot_, std::move(progressHandler));
    {
        std::lock_guard lock(mutex_);
        models_ = std::move(models);
    }
    logger().info("NeuTTS-2E models ready");
}

std::string NeuTtsManager::timingLine(std::size_t sampleCount, int codeCount, double prefillSeconds,
                                      double decodeSeconds, int generatedTokens, double codecSeconds) {
    const auto prefillMs = static_cast<long long>(prefillSeconds * 1000);
    const auto codecMs = static_cast<long long>(codecSeconds * 1000);
    const double decodeMs = static_cast<double>(static_cast<long long>(decodeSeconds * 1000));
    const double perToken = decodeMs / (generatedTokens < 2 ? 1 : generatedTokens);
    return "Synthesized " + format("%.2f", static_cast<double>(sampleCount) / 24000.0) + "s (" +
           std::to_string(codeCount) + " codes): prefill " + std::to_string(prefillMs) + "ms, decode " +
           format("%.1f", perToken) + "ms/token, codec " + std::to_string(codecMs) + "ms";
}

NeuTtsManager::Audio NeuTtsManager::synthesize(const std::string& text, const std::string& speaker,
                                               const std::string& emotion, float temperature, int topK,
                                               std::uint64_t seed) {
    if (!loadedModels()) initialize();
    const NeuTtsSynthesizer synthesizer(*loadedModels());
    auto result = synthesizer.synthesize(text, speaker, emotion, temperature, topK, seed);
    logger().info(timingLine(result.samples.size(), result.codeCount, result.prefillSeconds, result.decodeSeconds,
                             result.generatedTokenCount, result.codecSeconds));
    return Audio{std::move(result.samples), NeuTtsConstants::sampleRate};
}

}  // namespace ostrel
