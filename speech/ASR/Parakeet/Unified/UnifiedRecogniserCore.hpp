#pragma once
// What the streaming and the offline unified recognisers share: their models and how they are
// loaded and released, the compute-unit configuration, the vocabulary boosting session, and the
// gate and state lock every operation goes through (StreamingOperationGate).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingOperationGate.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedConfig.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedEncoderPrecision.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedMelExtractor.hpp"
#include "speech/ASR/Parakeet/VocabularyBoostingSession.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

class AudioConverter;
class AudioStreamResampler;
class Tokenizer;
class UnifiedRnntDecoder;

class UnifiedRecogniserCore {
public:
    const UnifiedConfig& config() const noexcept { return config_; }
    UnifiedEncoderPrecision encoderPrecision() const noexcept { return encoderPrecision_; }
    platform::ml::ModelConfiguration mlConfiguration() const;
    void setMlConfiguration(const platform::ml::ModelConfiguration& configuration);

protected:
    // Without a configuration: CPU and Neural Engine, low-precision accumulation allowed.
    UnifiedRecogniserCore(const std::string& logCategory, std::optional<platform::ml::ModelConfiguration> configuration,
                          const UnifiedConfig& config, UnifiedEncoderPrecision encoderPrecision);
    ~UnifiedRecogniserCore();

    // Loads the encoder at `encoderFile`, the prediction network, the joint decision and the
    // vocabulary of `from` (each model stored as soon as it is loaded, so a failure keeps what
    // came before it), then the decoder over them and a front end for windows of
    // `melWindowSamples`. Called holding a turn of the gate.
    void loadModelFiles(const std::filesystem::path& from, const std::filesystem::path& encoderFile,
                        std::int64_t melWindowSamples);
    // A new boosting session built from the arguments (the ITN preset when no config is given).
    static std::shared_ptr<const VocabularyBoostingSession> makeBoostingSession(
        const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
        const std::optional<VocabularyRescorer::Config>& config, const std::optional<std::filesystem::path>& ctcModelDirectory);
    // Resets the decoder's state (an error is ignored: the decoder goes too) and drops the models,
    // the decoder, the front end and the tokenizer. Called with the state lock held.
    void releaseModelsLocked() noexcept;

    AppLogger logger_;
    StreamingOperationGate gate_;    // runs the operations one at a time
    mutable std::mutex stateMutex_;  // guards the fields below
    std::shared_ptr<platform::ml::Model> encoder_, decoder_, jointDecision_;
    std::shared_ptr<UnifiedRnntDecoder> rnntDecoder_;
    std::shared_ptr<Tokenizer> tokenizer_;
    std::optional<UnifiedMelExtractor> swiftMel_;
    std::unique_ptr<AudioConverter> audioConverter_;     // for whole buffers
    std::unique_ptr<AudioStreamResampler> audioStream_;  // for the appended stream, one resampler throughout
    UnifiedConfig config_;
    UnifiedEncoderPrecision encoderPrecision_;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting_;
    platform::ml::ModelConfiguration mlConfiguration_;
};

}  // namespace ostrel
