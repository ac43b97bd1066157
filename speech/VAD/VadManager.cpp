#include "speech/VAD/VadManager.hpp"

#include <chrono>
#include <cstdio>

#include "platform/Paths.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/VAD/VadError.hpp"
#include "speech/VAD/VadModelStep.hpp"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

VadManager::VadManager(VadConfig config, LoadedModel vadModel) : config_(config), vadModel_(std::move(vadModel)) {
    logger_.info("VAD initialized with provided model");
}

VadManager::VadManager(VadConfig config, DownloadProgressHandler progressHandler) : config_(config) {
    const double started = secondsNow();
    loadUnifiedModel(std::nullopt, std::move(progressHandler));
    logInitialized(started);
}

VadManager::VadManager(VadConfig config, const fs::path& modelDirectory, DownloadProgressHandler progressHandler)
    : config_(config) {
    const double started = secondsNow();
    loadUnifiedModel(modelDirectory, std::move(progressHandler));
    logInitialized(started);
}

void VadManager::logInitialized(double started) const {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", secondsNow() - started);
    logger_.info(std::string("VAD system initialized in ") + elapsed + "s");
}

void VadManager::loadUnifiedModel(const std::optional<fs::path>& base, DownloadProgressHandler progressHandler) {
    const fs::path root = base ? *base : platform::dataHome() / "Ostrel";
    const NameSet& required = ModelNames::VAD::requiredModels();
    const auto models = ModelHub::loadModels(Repo::vad, std::vector<std::string>(required.begin(), required.end()),
                                             root / "Models", config_.computeUnits, std::nullopt,
                                             DownloadConfig::defaults(), std::move(progressHandler));
    const auto found = models.find(ModelNames::VAD::sileroVadFile);
    if (found == models.end() || !found->second) {
        logger_.error("Failed to load VAD model from downloaded models");
        throw VadError::modelLoadingFailed();
    }
    vadModel_ = found->second;
    logger_.info("VAD model loaded successfully");
}

VadResult VadManager::processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState) {
    if (!vadModel_) throw VadError::notInitialized();
    const auto started = std::chrono::steady_clock::now();
    const VadState state = inputState ? *inputState : VadState::initial();

    std::vector<float> samples;  // NaN and infinite samples heard as silence
    appendFinite(samples, chunk.first(std::min<std::size_t>(chunk.size(), chunkSize)));
    samples.resize(chunkSize, chunk.empty() ? 0.0f : samples.back());
    std::vector<float> nextContext(samples.end() - VadState::contextLength, samples.end());

    VadStepOutput step;
    {
        std::lock_guard lock(stepMutex_);
        step = runVadModelStep(*vadModel_, memoryOptimizer_, samples, state, logger_);
    }
    VadResult result;
    result.probability = step.probability;
    result.isVoiceActive = step.probability >= config_.defaultThreshold;
    result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.outputState = {std::move(step.hiddenState), std::move(step.cellState), std::move(nextContext)};
    return result;
}

std::vector<VadResult> VadManager::processAudioSamples(std::span<const float> samples) {
    std::vector<VadResult> results;
    if (samples.empty()) return results;
    results.reserve((samples.size() + chunkSize - 1) / chunkSize);
    VadState state = VadState::initial();
    for (std::size_t start = 0; start < samples.size(); start += chunkSize) {
        const std::size_t n = std::min<std::size_t>(chunkSize, samples.size() - start);
        results.push_back(processChunk(samples.subspan(start, n), state));
        state = results.back().outputState;
    }
    return results;
}

std::vector<VadResult> VadManager::process(const fs::path& audioFile) {
    return processAudioSamples(audioConverter_.resampleAudioFile(audioFile));
}

std::vector<VadResult> VadManager::process(const platform::AudioPCMBuffer& buffer) {
    return processAudioSamples(audioConverter_.resampleBuffer(buffer));
}

}  // namespace ostrel
