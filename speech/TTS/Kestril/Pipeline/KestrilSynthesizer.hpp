#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "speech/TTS/Kestril/KestrilVariant.hpp"

namespace ostrel {

class KestrilModelStore;

// One chunk of interspersed Kestril ids to 24 kHz samples: the encoder gives per-token priors
// and log-durations, the priors are expanded frame by frame with seeded noise, and the
// synthesizer model of the fitting frame bucket turns the latent into audio, which is trimmed,
// faded at both ends and clamped to [-1, 1].
class KestrilSynthesizer {
public:
    KestrilSynthesizer(std::shared_ptr<KestrilModelStore> store, KestrilVariant variant);

    std::vector<float> synthesize(const std::vector<std::int32_t>& tokens, float noiseScale, float speed,
                                  std::uint64_t noiseSeed) const;

    // A fade over min(n / 2, 120) samples at both ends; outputs under 2 samples are unchanged.
    static void edgeFade(std::vector<float>& samples);
    // Per-token frame counts: ceil(exp(logw) / speed), at least 0.
    static std::vector<std::int64_t> durations(const std::vector<float>& logw, std::size_t tokens, float speed);

    const std::shared_ptr<KestrilModelStore>& store() const { return store_; }
    KestrilVariant variant() const { return variant_; }

private:
    std::shared_ptr<KestrilModelStore> store_;
    KestrilVariant variant_;
};

}  // namespace ostrel
