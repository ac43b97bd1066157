#pragma once
// Steps the streaming recognisers share: audio intake, state reset, the remaining audio at
// the end of a stream and token decoding.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class AudioPCMBuffer;
}

namespace ostrel {

class AudioConverter;
class Tokenizer;

struct StreamingAsrUtils {
    // Converts and appends; on a conversion error `audioBuffer` is unchanged.
    static void appendAudio(const platform::AudioPCMBuffer& buffer, const AudioConverter& converter,
                            std::vector<float>& audioBuffer);
    static void resetSharedState(std::vector<float>& audioBuffer, std::vector<std::int64_t>& accumulatedTokenIds,
                                 std::int64_t& processedChunks);
    // Decodes every chunk still buffered, the last one padded with zeros to a full chunk, and
    // empties the buffer; returns whether a chunk was processed. Chunks that were decoded stay
    // removed when a later one fails; the failed chunk and what follows stay buffered.
    static bool processRemainingAudio(std::vector<float>& audioBuffer, std::size_t chunkSamples,
                                      const std::function<void(std::span<const float>)>& processChunk);
    static std::string decodeTokens(std::span<const std::int64_t> ids, const Tokenizer& tokenizer);
};

}  // namespace ostrel
