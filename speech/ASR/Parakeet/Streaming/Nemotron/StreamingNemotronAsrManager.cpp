#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

namespace fs = std::filesystem;
using platform::ml::Model;

namespace {
const std::string kEncoderFile = "encoder/encoder_int8.mlmodelc", kDecoderFile = "decoder.mlmodelc",
                  kJointFile = "joint.mlmodelc", kFusedFile = "decoder_joint.mlmodelc", kTokenizerFile = "tokenizer.json",
                  kMetadataFile = "metadata.json";
}

StreamingNemotronAsrManager::StreamingNemotronAsrManager(std::optional<platform::ml::ModelConfiguration> configuration,
                                                         std::optional<NemotronChunkSize> requestedChunkSize)
    : audioStream_(std::make_unique<AudioStreamResampler>()),
      requestedChunkSize_(requestedChunkSize),
      mlConfiguration_(configuration ? *configuration
                                     : MLModelConfigurationUtils::defaultConfiguration(
                                           platform::ml::ComputeUnits::cpuAndNeuralEngine)) {}

StreamingNemotronAsrManager::~StreamingNemotronAsrManager() = default;

std::string StreamingNemotronAsrManager::displayName() const {
    std::lock_guard lock(stateMutex_);
    return "Nemotron 0.6B (" + std::to_string(config_.chunkMs) + "ms)";
}

void StreamingNemotronAsrManager::loadModels() { loadModels(std::optional<fs::path>{}); }

void StreamingNemotronAsrManager::loadModels(const std::optional<fs::path>& to,
                                             const std::optional<platform::ml::ModelConfiguration>& configuration,
                                             DownloadProgressHandler progressHandler) {
    if (configuration) setMlConfiguration(*configuration);
    const fs::path parent = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory();
    const Repo repo = requestedChunkSize_ ? nemotronChunkSize::repo(*requestedChunkSize_) : Repo::nemotronStreaming2240;
    const fs::path folder = parent / repo::folderName(repo);
    ModelHub::loadWithRecovery<int>(repo, parent, {kEncoderFile, kDecoderFile, kJointFile, kTokenizerFile},
                                    std::nullopt, DownloadConfig{1800, 1048576, 120, 4}, std::move(progressHandler),
                                    [&] {
                                        loadModels(folder);
                                        return 0;
                                    });
}

void StreamingNemotronAsrManager::loadModels(const fs::path& dir) {
    StreamingOperationGate::Turn turn(gate_);
    logger_.info("Loading Nemotron CoreML models from " + dir.string() + "...");
    if (fs::exists(dir / kMetadataFile)) {
        const auto c = NemotronStreamingConfig::fromFile(dir / kMetadataFile);
        if (c.totalMelFrames < c.preEncodeCache || c.melFeatures <= 0 || c.chunkMelFrames <= 0)
            throw ASRError::processingFailed("Invalid metadata.json format");
        std::lock_guard lock(stateMutex_);
        config_ = c;
        logger_.info("Loaded config: " + std::to_string(c.chunkMs) + "ms chunks, " + std::to_string(c.chunkMelFrames) +
                     " mel frames");
    }
    platform::ml::ModelConfiguration configuration;
    std::int64_t melFeatures = 0;
    {
        std::lock_guard lock(stateMutex_);
        configuration = mlConfiguration_;
        melFeatures = config_.melFeatures;
    }
    auto extractor = NemotronMelExtractor::makeDefault(melFeatures);
    {
        std::lock_guard lock(stateMutex_);
        melExtractor_ = extractor;
    }
    auto store = [&](std::shared_ptr<Model>& field, const std::string& file) {
        auto m = Model::load(dir / file, configuration);
        std::lock_guard lock(stateMutex_);
        field = std::move(m);
    };
    store(encoder_, kEncoderFile);
    store(decoder_, kDecoderFile);
    store(joint_, kJointFile);
    if (fs::exists(dir / kFusedFile)) {
        store(decoderJoint_, kFusedFile);
        logger_.info("Loaded fused decoder_joint (B1) \u2014 merged inner-loop path enabled");
    }
    auto tokenizer = std::make_shared<Tokenizer>(dir / kTokenizerFile);
    {
        std::lock_guard lock(stateMutex_);
        tokenizer_ = tokenizer;
        resetStatesLocked();
    }
    if (!probeEncoder())
        throw ASRError::encoderInstantiationFailed(
            "Nemotron int8 encoder returned all-zero output on a load-time probe \u2014 the ANE program did not "
            "instantiate (see CoreML ANEProgramProcessRequestDirect status=0x12). This is the known cold-start "
            "failure of the Neural Engine on tablets; re-download or update the encoder model.");
    std::lock_guard lock(stateMutex_);
    resetStatesLocked();
    logger_.info("Nemotron models loaded successfully (" + std::to_string(config_.chunkMs) + "ms chunks).");
}

void StreamingNemotronAsrManager::appendAudio(const platform::AudioPCMBuffer& buffer) {
    appendSamples(audioStream_->convert(buffer));
}

void StreamingNemotronAsrManager::appendSamples(std::span<const float> samples) {
    std::lock_guard lock(stateMutex_);
    appendFinite(audioBuffer_, samples);
}

std::string StreamingNemotronAsrManager::process(const platform::AudioPCMBuffer& buffer) {
    appendAudio(buffer);
    processBufferedAudio();
    return {};
}

void StreamingNemotronAsrManager::resetLocked() noexcept {
    audioStream_->reset();
    audioBuffer_.clear();
    accumulatedTokenIds_.clear();
    accumulatedTokenTimings_.clear();
    lastFinishTokenTimings_.clear();
    processedChunks_ = 0;
    absoluteFrameBase_ = 0;
    try {
        resetStatesLocked();
    } catch (const std::exception& e) {
        logger_.error(std::string("Failed to reset states: ") + e.what());
    }
}

void StreamingNemotronAsrManager::reset() noexcept {
    StreamingOperationGate::Turn turn(gate_);
    turn.startNewGeneration();
    std::lock_guard lock(stateMutex_);
    resetLocked();
}

void StreamingNemotronAsrManager::cleanup() noexcept {
    StreamingOperationGate::Turn turn(gate_);
    turn.startNewGeneration();
    std::lock_guard lock(stateMutex_);
    resetLocked();
    melExtractor_.reset();
    encoder_.reset();
    decoder_.reset();
    joint_.reset();
    decoderJoint_.reset();
    tokenizer_.reset();
    stream_ = StreamState{};
    stream_.lastToken = static_cast<std::int32_t>(config_.blankIdx);
    logger_.info("StreamingNemotronAsrManager resources cleaned up");
}

void StreamingNemotronAsrManager::setPartialTranscriptCallback(TranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

std::string StreamingNemotronAsrManager::transcriptLocked() const {
    return tokenizer_ ? tokenizer_->decode(accumulatedTokenIds_) : std::string();
}

std::string StreamingNemotronAsrManager::getPartialTranscript() const {
    std::lock_guard lock(stateMutex_);
    return transcriptLocked();
}

std::vector<TokenTiming> StreamingNemotronAsrManager::getTokenTimings() const {
    std::lock_guard lock(stateMutex_);
    return accumulatedTokenTimings_;
}

NemotronStreamingConfig StreamingNemotronAsrManager::config() const {
    std::lock_guard lock(stateMutex_);
    return config_;
}

void StreamingNemotronAsrManager::setConfig(const NemotronStreamingConfig& config) {
    std::lock_guard lock(stateMutex_);
    config_ = config;
}

platform::ml::ModelConfiguration StreamingNemotronAsrManager::mlConfiguration() const {
    std::lock_guard lock(stateMutex_);
    return mlConfiguration_;
}

void StreamingNemotronAsrManager::setMlConfiguration(const platform::ml::ModelConfiguration& configuration) {
    std::lock_guard lock(stateMutex_);
    mlConfiguration_ = configuration;
}

bool StreamingNemotronAsrManager::usesFusedDecoder() const {
    std::lock_guard lock(stateMutex_);
    return decoderJoint_ != nullptr;
}

std::int64_t StreamingNemotronAsrManager::processedChunks() const {
    std::lock_guard lock(stateMutex_);
    return processedChunks_;
}

std::int64_t StreamingNemotronAsrManager::absoluteFrameBase() const {
    std::lock_guard lock(stateMutex_);
    return absoluteFrameBase_;
}

std::size_t StreamingNemotronAsrManager::bufferedSamples() const {
    std::lock_guard lock(stateMutex_);
    return audioBuffer_.size();
}

StreamingNemotronAsrManager::CacheView StreamingNemotronAsrManager::caches() const {
    std::lock_guard lock(stateMutex_);
    return {stream_.cacheChannel, stream_.cacheTime, stream_.cacheLen, stream_.melCache};
}

}  // namespace ostrel
