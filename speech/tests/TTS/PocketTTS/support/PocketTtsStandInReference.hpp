#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"

namespace ostrel::testing {

// The frames the reading stand-ins of PocketTtsFixtures give for one text, worked out from their
// definitions rather than by running them: per chunk the voice's rows and the text's rows go into
// a cache of one number a row, then every step reads the rows before its position (row r weighted
// 1 + (r mod 8)), writes its input's mean at the position, and the Mimi stand-in adds 4 per frame of
// the whole call.
struct StandInVoice {
    std::vector<double> rowSums;  // per cache row, the row's value summed over the layers, each by its weight
    int position = 0;
    // The tiny pack's "alba": row r of layer i holds (i + 1) x (r + 1), two rows, offset 2.
    static StandInVoice alba(int layers);
    // A cloned voice: the bos_before_voice row, then the prompt's frames in order.
    static StandInVoice cloned(int layers, const std::vector<float>& bosBeforeVoice, const std::vector<float>& prompt,
                               int promptLength);
};

// A cloned voice of `frames` prompt frames, frame k holding 10 (k + 1) in all its values.
PocketTtsVoiceData clonedVoiceOfFrames(int frames);

// One inner list of 32 values (the latent) per frame; frames of all chunks in order. The chunks
// run to their caps (no end of speech), or end after `framesPerChunk` frames where it is above 0;
// with `noiseOnEndingStep` (the state path) the step that ends such a chunk draws its noise too.
std::vector<std::vector<double>> standInLatents(const PocketTtsConstantsBundle& constants, const std::string& text,
                                                int maxTokens, std::uint64_t seed, float temperature, int layers,
                                                const StandInVoice& voice, int framesPerChunk = 0,
                                                bool noiseOnEndingStep = false);

// Every frame's samples against the expected latents: sample j of frame k is latent[j % 32] + 4k.
inline void expectStandInFrames(const std::vector<PocketTtsSynthesizer::AudioFrame>& frames, const std::vector<std::vector<double>>& latents,
                         double tolerance) {
    ASSERT_EQ(frames.size(), latents.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        ASSERT_EQ(frames[k].samples.size(), 1920u);
        for (std::size_t j : {std::size_t{0}, std::size_t{7}, std::size_t{31}, std::size_t{1919}}) {
            const double want = latents[k][j % 32] + 4.0 * static_cast<double>(k);
            ASSERT_NEAR(frames[k].samples[j], want, tolerance * std::max(1.0, std::abs(want)))
                << "frame " << k << " sample " << j;
        }
    }
}

}  // namespace ostrel::testing
