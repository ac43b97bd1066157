#include "speech/TTS/PocketTTS/PocketTtsFrameRule.hpp"

#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"

namespace ostrel::PocketTtsSynthesizer {

FrameRule::FrameRule(const std::string& textAsCut, int framesAfterEos)
    : maxFrames_(estimateMaxFrames(textAsCut)),
      afterEos_(framesAfterEos + PocketTtsConstants::extraFramesAfterDetection) {}

bool FrameRule::detectsEndOfSpeech(int step, float eosLogit) {
    if (eosStep_ || !(eosLogit > PocketTtsConstants::eosThreshold)) return false;
    eosStep_ = step;
    return true;
}

bool FrameRule::endsBefore(int step) const { return eosStep_ && step >= *eosStep_ + afterEos_; }

}  // namespace ostrel::PocketTtsSynthesizer
