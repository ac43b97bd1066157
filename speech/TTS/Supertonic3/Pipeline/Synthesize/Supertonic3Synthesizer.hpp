#pragma once

#include <memory>
#include <string>
#include <vector>

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Preprocess/Supertonic3UnicodeProcessor.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Synthesize/Supertonic3LatentSampler.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Types.hpp"

namespace ostrel {

class Supertonic3ModelStore;

// One text chunk to samples: duration prediction, text encoding with the voice style, a Gaussian
// latent refined step by step by the vector estimator, the vocoder, and a trim to the predicted
// duration. Holds no state between calls.
class Supertonic3Synthesizer {
public:
    struct Result {
        std::vector<float> samples;
        float duration = 0;  // seconds, predicted
    };

    Supertonic3Synthesizer(std::shared_ptr<Supertonic3ModelStore> store, Supertonic3UnicodeProcessor processor,
                           Supertonic3LatentSampler::UniformSource rng = Supertonic3LatentSampler::systemRandom());

    Result infer(const std::string& text, const std::string& language, const Supertonic3VoiceStyle& style,
                 int totalSteps, float speed) const;

    // A predicted duration after the speed: max(d / max(speed, 0.05), 0.05), 0.05 for not-a-number.
    static float scaledDuration(float predicted, float speed);
    const std::shared_ptr<Supertonic3ModelStore>& store() const { return store_; }

private:
    AppLogger logger_{"Supertonic3Synthesizer"};
    std::shared_ptr<Supertonic3ModelStore> store_;
    Supertonic3UnicodeProcessor processor_;
    Supertonic3LatentSampler::UniformSource rng_;
};

}  // namespace ostrel
