// The whole frame loop on stand-ins that read every input the real models read: the frames must
// be the ones worked out from the stand-ins' definitions, so a lost, swapped or stale input
// (latent fed back, transformer output, text rows, BOS embedding, positions, Mimi state, noise)
// shows in the samples.

#include <gtest/gtest.h>

#include "TTS/PocketTTS/support/BoundedFrames.hpp"
#include "TTS/PocketTTS/support/PocketTtsPackFixture.hpp"
#include "TTS/PocketTTS/support/PocketTtsStandInReference.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSession.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace synth = PocketTtsSynthesizer;
using testing::EosScript;

// Two chunks of two words (a budget of 20 tokens): 50 frames each.
constexpr const char* kText = "Aaaa bbbb. Cccc dddd.";

class PocketTtsStandInWiringTest : public testing::PocketTtsPackFixture {
protected:
    std::vector<std::vector<double>> expected(PocketTtsManager& m, std::uint64_t seed) {
        return testing::standInLatents(*m.modelStore().constantsShared(), kText, 20, seed, 0.7f, 6,
                                       testing::StandInVoice::alba(6));
    }
    // The split-layout models of the ane placement, all of them reading every input.
    std::unique_ptr<PocketTtsManager> anePlacement() {
        const fs::path lang = languageRoot();
        testing::writeReadingAneCondPrefillModel(lang / "cond_prefill_ane.mlmodelc", 6);
        testing::writeReadingAneFlowLMStepModel(lang / "flowlm_step_ane.mlmodelc", 6, EosScript::never);
        testing::writeReadingFlowDecoderModel(lang / "flow_decoder_fused.mlmodelc");
        testing::writeMimiDecoderModel(lang / "mimi_decoder.mlmodelc", false);
        testing::writeConstants(lang);
        auto m = std::make_unique<PocketTtsManager>("alba", PocketTtsLanguage::english, tmp.path(), PocketTtsPrecision::fp16,
                                                    PocketTtsModelPlacement::ane);
        m->initialize();
        return m;
    }
    std::vector<synth::AudioFrame> streamed(PocketTtsManager& m, std::uint64_t seed) {
        return synth::withModelStore<std::vector<synth::AudioFrame>>(m.modelStore(), [&] {
            return synth::synthesizeStreaming(kText, std::string("alba"), 0.7f, seed, 20, PocketTtsLanguage::english)
                .collect();
        });
    }
};

TEST_F(PocketTtsStandInWiringTest, StreamedFramesFollowEveryModelInput) {
    auto& m = manager({.eos = EosScript::never});
    const auto frames = streamed(m, 21);
    testing::expectStandInFrames(frames, expected(m, 21), 1e-4);
    EXPECT_EQ(frames[50].chunkIndex, 1);
}

TEST_F(PocketTtsStandInWiringTest, SessionFramesFollowEveryModelInput) {
    auto& m = manager({.eos = EosScript::never});
    auto session = synth::withModelStore<std::shared_ptr<PocketTtsSession>>(m.modelStore(), [&] {
        auto s = synth::makeSession(m.modelStore().voiceData("alba"), 0.7f, 21, PocketTtsLanguage::english);
        return s;
    });
    // Two utterances, each back at the voice's cache: the frames of the two chunks of kText.
    session->enqueue("Aaaa bbbb.");
    session->enqueue("Cccc dddd.");
    session->finish();
    const auto frames = testing::collectWithin(session->frames());
    testing::expectStandInFrames(frames, expected(m, 21), 1e-4);
    EXPECT_EQ(frames.back().utteranceIndex, 1);
}

TEST_F(PocketTtsStandInWiringTest, TheAnePlacementsSplitCachesFollowEveryModelInput) {
    auto m = anePlacement();
    const auto frames = streamed(*m, 5);
    testing::expectStandInFrames(frames, expected(*m, 5), 1e-4);
}

// A session on the split layout starts each chunk from the BOS embedding itself (the split models
// take no NaN marker): its frames are the streamed ones.
TEST_F(PocketTtsStandInWiringTest, ASessionOnTheAnePlacementFollowsEveryModelInput) {
    auto m = anePlacement();
    auto session = synth::withModelStore<std::shared_ptr<PocketTtsSession>>(m->modelStore(), [&] {
        return synth::makeSession(m->modelStore().voiceData("alba"), 0.7f, 5, PocketTtsLanguage::english);
    });
    session->enqueue("Aaaa bbbb.");
    session->enqueue("Cccc dddd.");
    session->finish();
    const auto frames = testing::collectWithin(session->frames());
    testing::expectStandInFrames(frames, expected(*m, 5), 1e-4);
    EXPECT_EQ(frames.back().utteranceIndex, 1);
    // A voice with neither a snapshot nor a prompt starts each chunk from empty split caches.
    auto empty = synth::withModelStore<std::shared_ptr<PocketTtsSession>>(m->modelStore(), [&] {
        return synth::makeSession(PocketTtsVoiceData{}, 0.7f, 5, PocketTtsLanguage::english);
    });
    empty->enqueue("Aaaa bbbb.");
    empty->finish();
    testing::StandInVoice none;
    none.rowSums.assign(512, 0.0);
    testing::expectStandInFrames(testing::collectWithin(empty->frames()),
                                 testing::standInLatents(*m->modelStore().constantsShared(), "Aaaa bbbb.", 20, 5, 0.7f, 6, none),
                                 1e-4);
}

// A 24-layer pack on the reading stand-ins: each of the 24 layers weighs its own cache, so a layer
// read as another, or a key cache paired with another layer's values, shows in the frames.
TEST_F(PocketTtsStandInWiringTest, A24LayerPackFollowsEveryModelInput) {
    const fs::path lang = tmp / "Models" / "pocket-tts" / "v2.1" / "italian_24l";
    // The end of speech at once: five frames a chunk keep the 24 layers cheap.
    testing::writeTinyPack(lang, {.layers = 24, .eos = EosScript::always});
    PocketTtsManager m("alba", PocketTtsLanguage::italian24L, tmp.path());
    m.initialize();
    const auto frames = synth::withModelStore<std::vector<synth::AudioFrame>>(m.modelStore(), [&] {
        return synth::synthesizeStreaming(kText, std::string("alba"), 0.7f, 9, 20, PocketTtsLanguage::italian24L).collect();
    });
    testing::expectStandInFrames(frames, testing::standInLatents(*m.modelStore().constantsShared(), kText, 20, 9, 0.7f, 24,
                                                                 testing::StandInVoice::alba(24), 5),
                                 1e-4);
    auto session = synth::withModelStore<std::shared_ptr<PocketTtsSession>>(m.modelStore(), [&] {
        return synth::makeSession(m.modelStore().voiceData("alba"), 0.7f, 9, PocketTtsLanguage::italian24L);
    });
    session->enqueue("Aaaa bbbb.");
    session->enqueue("Cccc dddd.");
    session->finish();
    testing::expectStandInFrames(testing::collectWithin(session->frames()),
                                 testing::standInLatents(*m.modelStore().constantsShared(), kText, 20, 9, 0.7f, 24,
                                                         testing::StandInVoice::alba(24), 5),
                                 1e-4);
}

}  // namespace
}  // namespace ostrel
