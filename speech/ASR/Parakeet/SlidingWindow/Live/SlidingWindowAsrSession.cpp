#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrSession.hpp"

namespace ostrel {

namespace {

AsrModels loadFromCache() {
    const auto folder = AsrModels::download(std::nullopt, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
    return AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
}

}  // namespace

SlidingWindowAsrSession::SlidingWindowAsrSession(ModelLoader loader)
    : loader_(loader ? std::move(loader) : ModelLoader(loadFromCache)) {
    logger_.info("Created new SlidingWindowAsrSession");
}

void SlidingWindowAsrSession::loadModels() {
    std::lock_guard creating(creation_);
    {
        std::lock_guard lock(mutex_);
        if (loadedModels_) {
            logger_.info("Models already loaded, skipping initialization");
            return;
        }
    }
    logger_.info("Loading ASR models for session...");
    AsrModels models = loader_();
    {
        std::lock_guard lock(mutex_);
        loadedModels_ = std::move(models);
    }
    logger_.info("ASR models loaded successfully");
}

bool SlidingWindowAsrSession::modelsLoaded() const {
    std::lock_guard lock(mutex_);
    return loadedModels_.has_value();
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::createStream(AudioSource source,
                                                                               const SlidingWindowAsrConfig& config) {
    {
        std::lock_guard creating(creation_);
        std::lock_guard lock(mutex_);
        if (auto it = streams_.find(source); it != streams_.end()) {
            logger_.warning("Stream already exists for source: " + audioSourceName(source) +
                            ". Returning existing stream.");
            return it->second;
        }
    }
    if (!modelsLoaded()) loadModels();
    std::lock_guard creating(creation_);
    std::optional<AsrModels> models;
    {
        std::lock_guard lock(mutex_);
        // Another creation for this source may have finished while the models were loading.
        if (auto it = streams_.find(source); it != streams_.end()) {
            logger_.warning("Stream already exists for source: " + audioSourceName(source) +
                            ". Returning existing stream.");
            return it->second;
        }
        models = loadedModels_;
    }
    if (!models) throw SlidingWindowAsrError::modelsNotLoaded();
    logger_.info("Creating new stream for source: " + audioSourceName(source));
    auto stream = std::make_shared<SlidingWindowAsrManager>(config);
    stream->loadModels(*models);
    stream->startStreaming(source);
    std::lock_guard lock(mutex_);
    streams_[source] = stream;
    return stream;
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::getStream(AudioSource source) const {
    std::lock_guard lock(mutex_);
    const auto it = streams_.find(source);
    return it == streams_.end() ? nullptr : it->second;
}

void SlidingWindowAsrSession::removeStream(AudioSource source) {
    std::lock_guard lock(mutex_);
    if (streams_.erase(source) > 0) logger_.info("Removed stream for source: " + audioSourceName(source));
}

std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> SlidingWindowAsrSession::activeStreams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::createEngine(const EngineVariant& variant,
                                                                           AudioSource source) {
    std::lock_guard creating(creation_);
    {
        std::lock_guard lock(mutex_);
        if (auto it = engines_.find(source); it != engines_.end()) {
            logger_.warning("Engine already exists for source: " + audioSourceName(source) +
                            ". Returning existing engine.");
            return it->second;
        }
    }
    logger_.info("Creating " + variant.displayName + " engine for source: " + audioSourceName(source));
    std::shared_ptr<StreamingAsrManager> engine = variant.createManager();
    engine->loadModels();
    std::lock_guard lock(mutex_);
    engines_[source] = engine;
    return engine;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::getEngine(AudioSource source) const {
    std::lock_guard lock(mutex_);
    const auto it = engines_.find(source);
    return it == engines_.end() ? nullptr : it->second;
}

void SlidingWindowAsrSession::removeEngine(AudioSource source) {
    std::lock_guard lock(mutex_);
    if (engines_.erase(source) > 0) logger_.info("Removed engine for source: " + audioSourceName(source));
}

void SlidingWindowAsrSession::cleanup() {
    logger_.info("Cleaning up SlidingWindowAsrSession...");
    std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> streams;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines;
    {
        std::lock_guard lock(mutex_);
        streams = streams_;
        engines = engines_;
    }
    for (const auto& [source, stream] : streams) {
        stream->cancel();
        logger_.info("Cancelled stream for source: " + audioSourceName(source));
    }
    for (const auto& [source, engine] : engines) {
        try {
            engine->reset();
        } catch (...) {
        }
        logger_.info("Reset engine for source: " + audioSourceName(source));
    }
    {
        std::lock_guard lock(mutex_);
        streams_.clear();
        engines_.clear();
        loadedModels_.reset();
    }
    logger_.info("SlidingWindowAsrSession cleanup complete");
}

}  // namespace ostrel
