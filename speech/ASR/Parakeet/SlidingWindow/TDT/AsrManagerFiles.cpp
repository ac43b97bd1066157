#include <chrono>
#include <cmath>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"
#include "speech/ASR/Shared/ASRConstants.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "speech/Shared/Audio/AudioSourceFactory.hpp"

namespace ostrel {

ASRResult AsrManager::transcribe(const platform::AudioPCMBuffer& buffer, TdtDecoderState& decoderState,
                                 std::optional<Language> language, std::stop_token stop) {
    return transcribe(audioConverter_.resampleBuffer(buffer), decoderState, language, std::move(stop));
}

ASRResult AsrManager::transcribe(const std::filesystem::path& file, TdtDecoderState& decoderState,
                                 std::optional<Language> language, std::stop_token stop) {
    if (config_.streamingEnabled) {
        double estimate = 0;
        {
            const auto reader = openAudioFile(file);
            const double rate = reader->processingFormat().sampleRate;
            estimate = rate > 0 ? std::ceil(static_cast<double>(reader->length()) * config_.sampleRate / rate)
                                : HUGE_VAL;
        }
        if (estimate > config_.streamingThreshold) return transcribeDiskBacked(file, decoderState, language, stop);
    }
    return transcribe(audioConverter_.resampleAudioFile(file), decoderState, language, std::move(stop));
}

ASRResult AsrManager::transcribeDiskBacked(const std::filesystem::path& file, TdtDecoderState&,
                                           std::optional<Language> language, std::stop_token stop) {
    if (!isAvailable()) throw ASRError::notInitialized();
    const auto started = std::chrono::steady_clock::now();
    const AudioSourceFactory factory;
    const auto built = factory.makeDiskBackedSource(file, config_.sampleRate);
    const DiskBackedAudioSampleSource source = built.source;
    const long n = source.sampleCount();
    if (n < ASRConstants::minimumRequiredSamples(config_.sampleRate)) {
        source.cleanup();
        throw ASRError::invalidAudioData();
    }
    const bool longAudio = n > modelWindowSamples;
    if (longAudio) (void)progressEmitter_.ensureSession();
    try {
        const ChunkProcessor processor = ChunkProcessor::standard(std::make_shared<DiskBackedAudioSampleSource>(source));
        ASRResult result = processor.process(
            *this, started, [this](double fraction) { progressEmitter_.report(fraction); }, language, std::move(stop));
        source.cleanup();
        if (longAudio) progressEmitter_.finishSession();
        return result;
    } catch (...) {
        source.cleanup();
        if (longAudio) progressEmitter_.failSession(std::current_exception());
        throw;
    }
}

}  // namespace ostrel
