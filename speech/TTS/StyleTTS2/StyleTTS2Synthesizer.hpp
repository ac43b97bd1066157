#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "speech/Shared/AppLogger.hpp"

namespace platform::ml {
class FeatureValue;
}

namespace ostrel {

class StyleTTS2ModelStore;

// One sequence of StyleTTS2 token ids and a reference mel to 24 kHz samples through the
// eight model stages, with the CPU work between them. Calls share no state.
class StyleTTS2Synthesizer {
public:
    // Sees every stage's name and inputs just before the stage runs (diagnostics).
    using StageObserver =
        std::function<void(const std::string& stage, const std::map<std::string, platform::ml::FeatureValue>& inputs)>;

    explicit StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store, StageObserver observer = {});

    // referenceMel is [80, referenceMelFrames]. Throws StyleTTS2Error.
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds, const std::vector<float>& referenceMel,
                                  int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed) const;

    const std::shared_ptr<StyleTTS2ModelStore>& store() const { return store_; }

private:
    AppLogger logger_{"StyleTTS2Synthesizer"};
    std::shared_ptr<StyleTTS2ModelStore> store_;
    StageObserver observer_;
};

}  // namespace ostrel
