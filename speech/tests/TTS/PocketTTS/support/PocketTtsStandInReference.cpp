#include "TTS/PocketTTS/support/PocketTtsStandInReference.hpp"

#include <cmath>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"

namespace ostrel::testing {

namespace synth = PocketTtsSynthesizer;

namespace {
// The weights of all layers together: what a row written alike into every layer weighs.
double weightOfAllLayers(int layers) {
    double w = 0;
    for (int i = 0; i < layers; ++i) w += standInLayerWeight(i, layers);
    return w;
}
}  // namespace

StandInVoice StandInVoice::alba(int layers) {
    StandInVoice v;
    v.rowSums.assign(512, 0.0);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < layers; ++i)
            v.rowSums[static_cast<std::size_t>(r)] += standInLayerWeight(i, layers) * (i + 1) * (r + 1);
    v.position = 2;
    return v;
}

namespace {
double meanOf(const std::vector<float>& values, std::size_t count, std::size_t at = 0) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += values[at + i];
    return sum / static_cast<double>(count);
}
}  // namespace

StandInVoice StandInVoice::cloned(int layers, const std::vector<float>& bosBeforeVoice, const std::vector<float>& prompt,
                                  int promptLength) {
    StandInVoice v;
    v.rowSums.assign(512, 0.0);
    v.rowSums[0] = weightOfAllLayers(layers) * meanOf(bosBeforeVoice, 1024);
    for (int k = 0; k < promptLength; ++k)
        v.rowSums[static_cast<std::size_t>(k + 1)] = weightOfAllLayers(layers) * meanOf(prompt, 1024, static_cast<std::size_t>(k) * 1024);
    v.position = promptLength + 1;
    return v;
}

PocketTtsVoiceData clonedVoiceOfFrames(int frames) {
    PocketTtsVoiceData cloned;
    cloned.promptLength = frames;
    for (int k = 0; k < frames; ++k) cloned.audioPrompt.insert(cloned.audioPrompt.end(), 1024, 10.0f * static_cast<float>(k + 1));
    return cloned;
}

std::vector<std::vector<double>> standInLatents(const PocketTtsConstantsBundle& constants, const std::string& text,
                                                int maxTokens, std::uint64_t seed, float temperature, int layers,
                                                const StandInVoice& voice, int framesPerChunk,
                                                bool noiseOnEndingStep) {
    synth::SeededRNG rng(seed);
    std::vector<std::vector<double>> out;
    for (const auto& chunk : synth::chunkTextWithMetadata(text, constants.tokenizer, maxTokens, PocketTtsLanguage::english)) {
        auto rows = voice.rowSums;
        int position = voice.position;
        const auto normal = synth::normalizeText(chunk.text, chunk.isMidSentence, PocketTtsLanguage::english);
        for (const auto& row : synth::embedTokens(constants.tokenizer.encode(normal.text), constants))
            rows[static_cast<std::size_t>(position++)] += weightOfAllLayers(layers) * meanOf(row, 1024);
        std::vector<double> x(constants.bosEmbedding.begin(), constants.bosEmbedding.begin() + 32);
        const int cap = framesPerChunk > 0 ? framesPerChunk : synth::estimateMaxFrames(chunk.text);
        for (int step = 0; step < cap; ++step) {
            double ctx = 0;
            for (int r = 0; r < position; ++r) ctx += (1.0 + r % 8) * rows[static_cast<std::size_t>(r)];
            ctx /= 512.0;
            const auto noise = synth::gaussianNoise(rng, temperature);
            std::vector<double> latent(32);
            for (std::size_t j = 0; j < 32; ++j) latent[j] = noise[j] + 0.25 * x[j] + 0.5 * ctx;
            double mx = 0;
            for (double v : x) mx += v;
            rows[static_cast<std::size_t>(position++)] += weightOfAllLayers(layers) * mx / 32.0;
            out.push_back(latent);
            x = latent;
        }
        if (framesPerChunk > 0 && noiseOnEndingStep) synth::gaussianNoise(rng, temperature);
    }
    return out;
}

}  // namespace ostrel::testing
