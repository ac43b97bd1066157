#include <cmath>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"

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

ASRResult AsrManager::transcribeDiskBacked(const std::filesystem::path& file, TdtDecoderState&, std::optional<Language>,
                                           std::stop_token) {
    if (!isAvailable()) throw ASRError::notInitialized();
    // Windowed recognition reads long files from disk in overlapping chunks; until it exists,
    // say so rather than decoding part of the file.
    throw ASRError::unsupportedPlatform("Audio file " + file.string() +
                                        " is longer than the streaming threshold and needs windowed recognition, "
                                        "which is not supported yet");
}

}  // namespace ostrel
