#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "speech/TTS/KokoroAne/Pipeline/KokoroAneStage.hpp"

namespace ostrel {

// Runs the seven stage models of one utterance, in order, on the calling thread. Keeps no state.
namespace KokoroAneSynthesizer {

// `inputIds` are the boundary id, one id per phoneme character, the boundary id. Each stage's
// model is asked of `models` just before it runs. A triggered `stop` ends the call with
// platform::Cancelled at the checks between stages.
KokoroAneSynthesisResult synthesize(const std::vector<std::int32_t>& inputIds, const std::vector<float>& styleS,
                                    const std::vector<float>& styleTimbre, float speed,
                                    const KokoroAneStageModels& models, std::stop_token stop = {});

// Raw durations to frame counts: halves away from zero, then held to 1...2000. Any
// non-finite value throws KokoroAneError::nonFiniteModelOutput.
std::vector<std::int32_t> predictedDurations(const std::vector<float>& values);

}  // namespace KokoroAneSynthesizer

}  // namespace ostrel
