#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"

namespace ostrel::testing {

// The frames the reading stand-ins of PocketTtsFixtures give for one text, worked out from their
// definitions rather than by running them: per chunk the voice's rows and the text's rows go into
// a cache of one number a row, then every step reads the rows before its position, writes its
// input's mean at the position, and the Mimi stand-in adds 4 per frame of the whole call.
struct StandInVoice {
    std::vector<double> rowSums;  // per cache row, the sum of the row's value over all layers
    int position = 0;
    // The tiny pack's "alba": every value of layer i is i + 1, two rows, offset 2.
    static StandInVoice alba(int layers);
};

// One inner list of 32 values (the latent) per frame; frames of all chunks in order. The chunks
// run to their caps (no end of speech).
std::vector<std::vector<double>> standInLatents(const PocketTtsConstantsBundle& constants, const std::string& text,
                                                int maxTokens, std::uint64_t seed, float temperature, int layers,
                                                const StandInVoice& voice);

// Every frame's samples against the expected latents: sample j of frame k is latent[j % 32] + 4k.
void expectStandInFrames(const std::vector<PocketTtsSynthesizer::AudioFrame>& frames,
                         const std::vector<std::vector<double>>& latents, double tolerance);

}  // namespace ostrel::testing
