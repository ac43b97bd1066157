#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "platform/Environment.hpp"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/Streaming/EncoderCacheManager.hpp"
#include "speech/ASR/Parakeet/Streaming/RnntDecoder.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

namespace fs = std::filesystem;
using platform::ml::Model;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
namespace cs = streamingChunkSize;

namespace {
const std::string kFusedFile = "decoder_joint_decision_fused.mlmodelc";
}

StreamingEouAsrManager::StreamingEouAsrManager(platform::ml::ModelConfiguration configuration,
                                               StreamingChunkSize chunkSize, int eouDebounceMs, bool debugFeatures)
    : audioStream_(std::make_unique<AudioStreamResampler>()),
      melProcessor_(std::make_unique<AudioMelSpectrogram>(16000, 128, 512, 160, 400, 0.97f, 1, 5.9604645e-8f,
                                                          AudioMelSpectrogram::LogFloorMode::additive, false)),
      chunkSize_(chunkSize),
      eouDebounceMs_(eouDebounceMs),
      configuration_(std::move(configuration)),
      debugFeatures_(debugFeatures) {
    logger_.info("Initialized with chunk size: " + std::to_string(cs::durationMs(chunkSize)) +
                 "ms, EOU debounce: " + std::to_string(eouDebounceMs) + "ms");
}

StreamingEouAsrManager::~StreamingEouAsrManager() = default;

std::string StreamingEouAsrManager::displayName() const {
    return "Parakeet EOU 120M (" + std::to_string(cs::durationMs(chunkSize_)) + "ms)";
}

void StreamingEouAsrManager::loadModels() { loadModels(std::optional<fs::path>{}); }

void StreamingEouAsrManager::loadModels(const std::optional<fs::path>& to,
                                        const std::optional<platform::ml::ModelConfiguration>& configuration,
                                        DownloadProgressHandler progressHandler) {
    if (configuration) {
        StreamingOperationGate::Turn turn(gate_);
        configuration_ = *configuration;
    }
    const fs::path base = to ? *to : defaultModelsBase();
    const Repo repo = cs::repo(chunkSize_);
    const fs::path folder = base / repo::folderName(repo);
    ModelHub::loadWithRecovery<int>(repo, base, ModelNames::ParakeetEOU::requiredModels(), std::nullopt,
                                    DownloadConfig{1800, 1048576, 120, 4}, std::move(progressHandler), [&] {
                                        loadModels(folder);
                                        return 0;
                                    });
}

fs::path StreamingEouAsrManager::defaultModelsBase() {
    return MLModelConfigurationUtils::defaultModelsDirectory() / "parakeet-eou-streaming";
}

void StreamingEouAsrManager::loadModels(const fs::path& from) {
    StreamingOperationGate::Turn turn(gate_);
    logger_.info("Loading CoreML models from " + from.string() + "...");
    auto store = [&](std::shared_ptr<Model>& field, const std::string& file) {
        auto m = Model::load(from / file, configuration_);
        std::lock_guard lock(stateMutex_);
        field = m;
        return m;
    };
    auto encoder = store(streamingEncoder_, ModelNames::ParakeetEOU::encoderFile);
    auto decoder = store(decoder_, ModelNames::ParakeetEOU::decoderFile);
    auto joint = store(joint_, ModelNames::ParakeetEOU::jointFile);
    auto tokenizer = std::make_shared<Tokenizer>(from / ModelNames::ParakeetEOU::vocab);
    {
        std::lock_guard lock(stateMutex_);
        tokenizer_ = tokenizer;
    }
    std::shared_ptr<Model> fused;
    if (platform::Environment::process().value("VELQUA_EOU_FUSED") == "1") {
        if (fs::exists(from / kFusedFile)) {
            fused = Model::load(from / kFusedFile, configuration_);
            logger_.info("VELQUA_EOU_FUSED=1: using fused decoder+joint_decision (1 dispatch per RNNT step)");
        } else {
            logger_.warning("VELQUA_EOU_FUSED=1 set but " + kFusedFile + " not found in " + from.string() +
                            "; using reference decoder+joint path");
        }
    }
    auto rnnt = std::make_shared<RnntDecoder>(decoder, joint, fused);
    std::lock_guard lock(stateMutex_);
    rnntDecoder_ = rnnt;
    createFreshCachesLocked();
    audioBuffer_.clear();
    logger_.info("Models loaded successfully.");
}

void StreamingEouAsrManager::createFreshCachesLocked() {
    caches_.preCache = MultiArray::make({1, 128, cs::preCacheSize(chunkSize_)}, MultiArrayDataType::float32);
    const auto c = EncoderCacheManager::createInitialCaches({{17, 1, 70, 512}, {17, 1, 512, 8}, {1}});
    caches_.channel = c.channel;
    caches_.time = c.time;
    caches_.len = c.len;
}

void StreamingEouAsrManager::resetLocked() {
    audioStream_->reset();
    audioBuffer_.clear();
    accumulatedTokenIds_.clear();
    accumulatedTokenTimestampsMs_.clear();
    accumulatedRawTokenStrings_.clear();
    accumulatedEouTimestampsMs_.clear();
    debugFeatureBuffer_.clear();
    processedChunks_ = 0;
    totalSamplesProcessed_ = 0;
    eouDetected_ = false;
    eouFirstDetectedAt_.reset();
    try {
        createFreshCachesLocked();
    } catch (...) {
    }
    if (rnntDecoder_) rnntDecoder_->resetState();
}

void StreamingEouAsrManager::reset() {
    StreamingOperationGate::Turn turn(gate_);
    turn.startNewGeneration();
    std::lock_guard lock(stateMutex_);
    resetLocked();
}

void StreamingEouAsrManager::cleanup() noexcept {
    StreamingOperationGate::Turn turn(gate_);
    turn.startNewGeneration();
    std::lock_guard lock(stateMutex_);
    resetLocked();
    streamingEncoder_.reset();
    decoder_.reset();
    joint_.reset();
    rnntDecoder_.reset();
    tokenizer_.reset();
    caches_ = {};
    logger_.info("StreamingEouAsrManager resources cleaned up");
}

void StreamingEouAsrManager::setEouCallback(TranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    eouCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialCallback(TranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

std::vector<std::int64_t> StreamingEouAsrManager::getTokenTimestampsMs() const {
    std::lock_guard lock(stateMutex_);
    return accumulatedTokenTimestampsMs_;
}

std::vector<std::string> StreamingEouAsrManager::getRawTokenStrings() const {
    std::lock_guard lock(stateMutex_);
    return accumulatedRawTokenStrings_;
}

std::vector<std::int64_t> StreamingEouAsrManager::getEouTimestampsMs() const {
    std::lock_guard lock(stateMutex_);
    return accumulatedEouTimestampsMs_;
}

bool StreamingEouAsrManager::eouDetected() const {
    std::lock_guard lock(stateMutex_);
    return eouDetected_;
}

int StreamingEouAsrManager::eouDebounceMs() const {
    std::lock_guard lock(stateMutex_);
    return eouDebounceMs_;
}

void StreamingEouAsrManager::setEouDebounceMs(int ms) {
    std::lock_guard lock(stateMutex_);
    eouDebounceMs_ = ms;
}

std::int64_t StreamingEouAsrManager::processedChunks() const {
    std::lock_guard lock(stateMutex_);
    return processedChunks_;
}

std::size_t StreamingEouAsrManager::bufferedSamples() const {
    std::lock_guard lock(stateMutex_);
    return audioBuffer_.size();
}

platform::ml::MultiArrayPtr StreamingEouAsrManager::cacheLastChannelLen() const {
    std::lock_guard lock(stateMutex_);
    return caches_.len;
}

void StreamingEouAsrManager::injectSilence(double seconds) {
    const auto n = static_cast<std::int64_t>(seconds * 16000.0);
    if (!(n > 0)) return;
    std::lock_guard lock(stateMutex_);
    audioBuffer_.insert(audioBuffer_.end(), static_cast<std::size_t>(n), 0.0f);
}

void StreamingEouAsrManager::saveDebugFeatures(const fs::path& file) const {
    nlohmann::json j;
    std::size_t count = 0;
    {
        std::lock_guard lock(stateMutex_);
        j["mel_features"] = debugFeatureBuffer_;
        count = debugFeatureBuffer_.size();
    }
    j["count"] = count;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw platform::Error("The file \u201c" + file.filename().string() + "\u201d couldn\u2019t be saved.");
    out << j.dump(2);
    out.close();
    if (!out) throw platform::Error("The file \u201c" + file.filename().string() + "\u201d couldn\u2019t be saved.");
    logger_.info("Dumped " + std::to_string(count) + " features to " + file.string());
}

}  // namespace ostrel
