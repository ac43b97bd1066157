// The mel the end-of-utterance encoder is fed: the front end of the model (16 kHz, 128 bins,
// FFT 512, hop 160, a 400-sample symmetric Hann window, pre-emphasis 0.97, additive 2^-24
// floor), with the pre-emphasis starting afresh in every window rather than carrying the
// sample before the window.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"
#include "support/HubFixture.hpp"
#include "support/TestEnvironment.hpp"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

class StreamingEouFrontEnd : public HubFixture {};

}  // namespace

TEST_F(StreamingEouFrontEnd, EachWindowsMelIsTheModelsFrontEndOfThatWindowAlone) {
    EouModelSetOptions o;
    o.framesPerChunk = streamingChunkSize::validOutputLen(StreamingChunkSize::ms160);
    o.vocabulary = sampleStreamingVocabulary();
    writeEouModelSet(home.path() / "eou", o);
    StreamingEouAsrManager m({}, StreamingChunkSize::ms160, 1280, true);
    m.loadModels(home.path() / "eou");

    // Speech-like noise with a strong offset: pre-emphasis and where it starts both show.
    std::mt19937 random(8011);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> audio(3840);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.4f + noise(random) * float(std::sin(i * 0.01));
    m.appendSamples(audio);
    m.processBufferedAudio();
    ASSERT_EQ(m.processedChunks(), 2) << "windows [0, 2560) and [1280, 3840)";
    m.saveDebugFeatures(home.path() / "features.json");
    const auto fed = nlohmann::json::parse(readFile(home.path() / "features.json"))["mel_features"].get<std::vector<float>>();
    ASSERT_EQ(fed.size(), 2u * 128 * 17);

    AudioMelSpectrogram model(16000, 128, 512, 160, 400, 0.97f, 1, 5.9604645e-8f,
                              AudioMelSpectrogram::LogFloorMode::additive, false);
    for (std::size_t w = 0; w < 2; ++w) {
        const auto expected = model.computeFlat(std::span<const float>(audio).subspan(w * 1280, 2560), 0.0f);
        ASSERT_EQ(expected.mel.size(), 128u * 17);
        float worst = 0;
        for (std::size_t i = 0; i < expected.mel.size(); ++i)
            worst = std::max(worst, std::fabs(fed[w * 128 * 17 + i] - expected.mel[i]));
        EXPECT_LT(worst, 1e-4f) << "window " << w;
    }
}
