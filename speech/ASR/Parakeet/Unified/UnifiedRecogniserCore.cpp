#include "speech/ASR/Parakeet/Unified/UnifiedRecogniserCore.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedModelSupport.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedRnntDecoder.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"

namespace ostrel {

namespace fs = std::filesystem;
namespace names = ModelNames::ParakeetUnified;

UnifiedRecogniserCore::UnifiedRecogniserCore(const std::string& logCategory,
                                             std::optional<platform::ml::ModelConfiguration> configuration,
                                             const UnifiedConfig& config, UnifiedEncoderPrecision encoderPrecision)
    : logger_(logCategory),
      audioConverter_(std::make_unique<AudioConverter>()),
      audioStream_(std::make_unique<AudioStreamResampler>()),
      config_(config),
      encoderPrecision_(encoderPrecision),
      mlConfiguration_(configuration ? *configuration : unifiedModels::defaultConfiguration()) {}

UnifiedRecogniserCore::~UnifiedRecogniserCore() = default;

platform::ml::ModelConfiguration UnifiedRecogniserCore::mlConfiguration() const {
    std::lock_guard lock(stateMutex_);
    return mlConfiguration_;
}

void UnifiedRecogniserCore::setMlConfiguration(const platform::ml::ModelConfiguration& configuration) {
    std::lock_guard lock(stateMutex_);
    mlConfiguration_ = configuration;
}

void UnifiedRecogniserCore::loadModelFiles(const fs::path& from, const fs::path& encoderFile,
                                           std::int64_t melWindowSamples) {
    auto encoder = unifiedModels::loadEncoder(encoderFile, encoderPrecision_, mlConfiguration(), logger_);
    {
        std::lock_guard lock(stateMutex_);
        encoder_ = encoder;
    }
    auto decoder = unifiedModels::loadOnCpu(from / names::decoderFile);
    {
        std::lock_guard lock(stateMutex_);
        decoder_ = decoder;
    }
    auto joint = unifiedModels::loadOnCpu(from / names::jointDecisionFile);
    {
        std::lock_guard lock(stateMutex_);
        jointDecision_ = joint;
    }
    auto tokenizer = std::make_shared<Tokenizer>(from / names::vocab);
    auto rnnt = std::make_shared<UnifiedRnntDecoder>(decoder, joint, config_);
    auto mel = UnifiedMelExtractor::make(config_.melFeatures, melWindowSamples);
    std::lock_guard lock(stateMutex_);
    tokenizer_ = std::move(tokenizer);
    rnntDecoder_ = std::move(rnnt);
    swiftMel_ = std::move(mel);
}

std::shared_ptr<const VocabularyBoostingSession> UnifiedRecogniserCore::makeBoostingSession(
    const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
    const std::optional<VocabularyRescorer::Config>& config, const std::optional<fs::path>& ctcModelDirectory) {
    return std::make_shared<const VocabularyBoostingSession>(
        vocabulary, ctcModels, config ? *config : VocabularyBoostingSession::itnDefaultConfig(), ctcModelDirectory);
}

void UnifiedRecogniserCore::releaseModelsLocked() noexcept {
    try {
        if (rnntDecoder_) rnntDecoder_->reset();
    } catch (const std::exception&) {
        // The decoder goes away below; a failed reset of its state changes nothing.
    }
    encoder_.reset();
    decoder_.reset();
    jointDecision_.reset();
    rnntDecoder_.reset();
    tokenizer_.reset();
    swiftMel_.reset();
}

}  // namespace ostrel
