#pragma once

#include "speech/TTS/LuxTts/LuxTtsConstants.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel {

class LuxTtsModelStore;

// The seeded Gaussian noise of the flow-matching start: SplitMix64 uniforms through the cosine
// half of Box-Muller; seed 0 stands for 0xDEADBEEFCAFEBABE.
class LuxTtsNoise {
public:
    explicit LuxTtsNoise(std::uint64_t seed) : state_(seed == 0 ? 0xDEADBEEFCAFEBABEull : seed) {}
    std::uint64_t next() noexcept;
    double uniform() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    float gaussian() noexcept;

private:
    std::uint64_t state_;
};

// Prompt and text token ids with 24 kHz prompt audio to 48 kHz speech in the prompt's voice.
class LuxTtsSynthesizer {
public:
    explicit LuxTtsSynthesizer(std::shared_ptr<LuxTtsModelStore> store) : store_(std::move(store)) {}

    LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& promptTokenIds,
                                     const std::vector<std::int64_t>& textTokenIds, std::vector<float> promptAudio24k,
                                     float speed, std::uint64_t seed) const;

    // The frame estimate w of the text (checked; inputTooLong when it does not fit) and the bucket.
    static std::int64_t generatedFrames(std::int64_t promptFrames, std::int64_t promptTokens, std::int64_t textTokens,
                                        float speed);
    // The shortest decimal form of a float as error texts show it ("0.0", "-1.0", "0.25").
    static std::string speedText(float speed);

private:
    std::shared_ptr<LuxTtsModelStore> store_;
};

}  // namespace ostrel
