#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingAsrManager.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioSource.hpp"

namespace ostrel {

// Live recognition of several sources at once (the microphone and the system audio) on one
// loaded model set: at most one sliding-window recogniser and one streaming recogniser per
// source. Every operation may be called from any thread; creations for the session run one at a
// time, so a source never ends up with two registered recognisers.
class SlidingWindowAsrSession {
public:
    // Fetches and loads the batch recogniser's model set (by default the v3 set, int8 encoder,
    // from the model cache, downloading what is missing).
    using ModelLoader = std::function<AsrModels()>;

    // A streaming model variant as the session needs it: its name and how to build its recogniser.
    struct EngineVariant {
        std::string displayName;
        std::function<std::shared_ptr<StreamingAsrManager>()> createManager;
    };

    explicit SlidingWindowAsrSession(ModelLoader loader = {});
    SlidingWindowAsrSession(const SlidingWindowAsrSession&) = delete;
    SlidingWindowAsrSession& operator=(const SlidingWindowAsrSession&) = delete;

    void loadModels();
    // The source's recogniser, made, loaded and streaming on first use; later calls return it as
    // it is (the configuration is then not applied). Throws the loader's errors, modelsNotLoaded,
    // and the new recogniser's errors (invalidConfiguration), registering nothing.
    std::shared_ptr<SlidingWindowAsrManager> createStream(AudioSource source, const SlidingWindowAsrConfig& config);
    std::shared_ptr<SlidingWindowAsrManager> getStream(AudioSource source) const;
    // Forgets the recogniser without ending it: its holder must cancel() or cleanup() it.
    void removeStream(AudioSource source);
    std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> activeStreams() const;

    std::shared_ptr<StreamingAsrManager> createEngine(const EngineVariant& variant, AudioSource source);
    std::shared_ptr<StreamingAsrManager> getEngine(AudioSource source) const;
    void removeEngine(AudioSource source);

    // Cancels every recogniser, resets every engine (ignoring failures), forgets them and the models.
    void cleanup();

    bool modelsLoaded() const;

private:
    AppLogger logger_{"SlidingWindowSession"};
    const ModelLoader loader_;
    std::mutex creation_;  // one creation or model load at a time
    mutable std::mutex mutex_;
    std::optional<AsrModels> loadedModels_;
    std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> streams_;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines_;
};

}  // namespace ostrel
