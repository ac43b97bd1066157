#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Synthesize/Supertonic3LatentSampler.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Types.hpp"

namespace ostrel {

class Supertonic3ModelStore;
class Supertonic3Synthesizer;

// The Supertonic-3 synthesiser: text in 32 languages spoken at 44.1 kHz in a preset voice style,
// chunk by chunk with a short silence between chunks. Calls may come from any thread; the lock is
// never held across loading or synthesis.
class Supertonic3Manager {
public:
    struct Result {
        std::vector<float> samples;
        float duration = 0;  // predicted seconds
    };

    explicit Supertonic3Manager(std::optional<std::filesystem::path> directory = std::nullopt,
                                platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::all,
                                Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultValue());
    ~Supertonic3Manager();

    static std::unique_ptr<Supertonic3Manager> downloadAndCreate(std::optional<std::filesystem::path> cacheDirectory,
                                                                 platform::ml::ComputeUnits computeUnits,
                                                                 Supertonic3VectorEstimator vectorEstimator);

    bool isAvailable() const;
    void initialize();
    Result synthesize(const std::string& text, const std::string& language, const Supertonic3VoiceStyle& style,
                      int totalSteps = Supertonic3Constants::defaultTotalSteps,
                      float speed = Supertonic3Constants::defaultSpeed,
                      float silenceDuration = Supertonic3Constants::defaultSilenceDuration);
    void cleanup();
    // The sample rate of the loaded configuration (the default before loading).
    int sampleRate() const;

    // The noise source of synthesizers built by later initialisations (tests make it repeatable).
    void setRandomSource(Supertonic3LatentSampler::UniformSource rng);

private:
    AppLogger logger_{"Supertonic3Manager"};
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
    Supertonic3VectorEstimator vectorEstimatorOption_;
    mutable std::mutex mutex_;
    std::shared_ptr<Supertonic3ModelStore> store_;
    std::shared_ptr<const Supertonic3Synthesizer> synthesizer_;
    Supertonic3LatentSampler::UniformSource rng_;
};

}  // namespace ostrel
