#pragma once
// The one interface behind which every incremental recogniser stands, and the optional
// providers of per-token detail. Implementations serialise their own calls; every
// operation may be called from any thread and blocks until it is done.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class AudioPCMBuffer;
}

namespace ostrel {

// Receives a transcript; may be called from any thread.
using TranscriptCallback = std::function<void(const std::string&)>;

class StreamingAsrManager {
public:
    virtual ~StreamingAsrManager() = default;
    virtual std::string displayName() const = 0;
    // Fetches the model files when they are missing and loads them.
    virtual void loadModels() = 0;
    // Converts the buffer to 16 kHz mono float and buffers the samples.
    virtual void appendAudio(const platform::AudioPCMBuffer& buffer) = 0;
    // Decodes every complete chunk the buffer now holds.
    virtual void processBufferedAudio() = 0;
    // Decodes what remains and returns the final transcript. What comes after differs by
    // recogniser, and a caller that goes on streaming must know which it holds:
    // - the end-of-utterance and cache-aware (English and multilingual) recognisers end the
    //   utterance: audio appended afterwards is decoded as the next one, and the next finish()
    //   returns only its words (empty when none came);
    // - the unified streaming recogniser ends the stream: audio appended afterwards is dropped
    //   (with a warning) and every later finish() returns the same text, until reset().
    virtual std::string finish() = 0;
    // A new utterance; the loaded models stay.
    virtual void reset() = 0;
    // Releases the models and all streaming state.
    virtual void cleanup() noexcept = 0;
    virtual void setPartialTranscriptCallback(TranscriptCallback callback) = 0;
    virtual std::string getPartialTranscript() const = 0;
};

class StreamingAsrTokenTimestampProvider {
public:
    virtual ~StreamingAsrTokenTimestampProvider() = default;
    // Milliseconds of each emitted token, in emission order.
    virtual std::vector<std::int64_t> getTokenTimestampsMs() const = 0;
};

class StreamingAsrRawTokenProvider {
public:
    virtual ~StreamingAsrRawTokenProvider() = default;
    // The vocabulary piece of each emitted token, in emission order.
    virtual std::vector<std::string> getRawTokenStrings() const = 0;
};

class StreamingAsrEouProvider {
public:
    virtual ~StreamingAsrEouProvider() = default;
    // Milliseconds of each confirmed end of utterance.
    virtual std::vector<std::int64_t> getEouTimestampsMs() const = 0;
};

}  // namespace ostrel
