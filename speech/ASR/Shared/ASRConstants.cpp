#include "speech/ASR/Shared/ASRConstants.hpp"

#include <cmath>

namespace ostrel {

const std::vector<int>& ASRConstants::punctuationTokens() {
    static const std::vector<int> tokens{7883, 7952, 7948};
    return tokens;
}

int ASRConstants::calculateEncoderFrames(int samples) {
    return static_cast<int>(std::ceil(static_cast<double>(samples) / static_cast<double>(samplesPerEncoderFrame)));
}

int ASRConstants::minimumRequiredSamples(int rate) {
    return static_cast<int>(static_cast<double>(rate) * minimumAudioDurationSeconds);
}

}  // namespace ostrel
