#include "speech/ASR/Parakeet/Streaming/StreamingAsrUtils.hpp"

#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel {

void StreamingAsrUtils::appendAudio(const platform::AudioPCMBuffer& buffer, const AudioConverter& converter,
                                    std::vector<float>& audioBuffer) {
    const auto samples = converter.resampleBuffer(buffer);
    audioBuffer.insert(audioBuffer.end(), samples.begin(), samples.end());
}

void StreamingAsrUtils::resetSharedState(std::vector<float>& audioBuffer, std::vector<std::int64_t>& accumulatedTokenIds,
                                         std::int64_t& processedChunks) {
    audioBuffer.clear();
    accumulatedTokenIds.clear();
    processedChunks = 0;
}

bool StreamingAsrUtils::processRemainingAudio(std::vector<float>& audioBuffer, std::size_t chunkSamples,
                                              const std::function<void(std::span<const float>)>& processChunk) {
    if (audioBuffer.empty() || chunkSamples == 0) return false;
    // Every whole chunk first, so no buffered audio is lost, then the padded tail.
    while (audioBuffer.size() > chunkSamples) {
        processChunk(std::span<const float>(audioBuffer.data(), chunkSamples));
        audioBuffer.erase(audioBuffer.begin(), audioBuffer.begin() + static_cast<std::ptrdiff_t>(chunkSamples));
    }
    if (audioBuffer.size() < chunkSamples) audioBuffer.resize(chunkSamples, 0.0f);
    processChunk(std::span<const float>(audioBuffer.data(), chunkSamples));
    audioBuffer.clear();
    return true;
}

std::string StreamingAsrUtils::decodeTokens(std::span<const std::int64_t> ids, const Tokenizer& tokenizer) {
    return tokenizer.decode(ids);
}

}  // namespace ostrel
