#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <fstream>

#include "TTS/PocketTTS/support/BoundedFrames.hpp"
#include "TTS/PocketTTS/support/PocketTtsPackFixture.hpp"
#include "TTS/PocketTTS/support/PocketTtsStandInReference.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSession.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceCloner.hpp"
#include "support/NonFiniteSamples.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace cloner = PocketTtsVoiceCloner;

class PocketTtsVoiceClonerTest : public testing::PocketTtsPackFixture {
protected:
    std::shared_ptr<platform::ml::Model> encoder() {
        testing::writeMimiEncoderModel(tmp / "enc.mlmodelc");
        return platform::ml::Model::load(tmp / "enc.mlmodelc");
    }
    static std::vector<float> ramp(std::size_t n) {
        std::vector<float> s(n);
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(i % 1000) / 1000.0f;
        return s;
    }
    static std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const PocketTTSError& e) {
            return e.message();
        }
        return "";
    }
};

TEST_F(PocketTtsVoiceClonerTest, AcceptsAndRejectsByLength) {
    const auto enc = encoder();
    const auto one = cloner::cloneVoice(ramp(24000), *enc, std::nullopt);
    EXPECT_EQ(one.promptLength, 13);
    EXPECT_EQ(one.audioPrompt.size(), 13u * 1024);
    EXPECT_EQ(one.audioPrompt[1024 + 5], ramp(24000)[1920 + 5]);  // frame 1 starts at sample 1920
    EXPECT_FALSE(one.cacheSnapshot);
    EXPECT_EQ(errorOf([&] { cloner::cloneVoice(ramp(23999), *enc, std::nullopt); }),
              "Audio too short for voice cloning: 1.0s (minimum 1.0s required)");
    EXPECT_EQ(errorOf([&] { cloner::cloneVoice(std::vector<float>{}, *enc, std::nullopt); }),
              "Audio too short for voice cloning: 0.0s (minimum 1.0s required)");
    platform::SystemLog::shared().clear();
    EXPECT_EQ(cloner::cloneVoice(ramp(300000), *enc, std::nullopt).promptLength, 125);
    std::vector<std::string> lines;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.category == "PocketTtsVoiceCloner") lines.push_back(e.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"Encoding 240000 samples (12.5s) padded/truncated to 240000",
                                               "Encoded 125 frames, using 125"}));
}

TEST_F(PocketTtsVoiceClonerTest, NonFiniteSamplesOfTheRecordingAreHeardAsSilence) {
    // The stand-in encoder hands the samples on as the prompt, so a kept lie would be in it.
    const auto enc = encoder();
    const auto [lying, silent] = testing::withNonFiniteSamples(ramp(48000));
    const auto twin = cloner::cloneVoice(silent, *enc, std::nullopt);
    EXPECT_EQ(twin.audioPrompt[0], 0.0f);
    EXPECT_EQ(cloner::cloneVoice(lying, *enc, std::nullopt).audioPrompt, twin.audioPrompt);
}

TEST_F(PocketTtsVoiceClonerTest, AProjectionUsesOnlyTheLatentValues) {
    const auto enc = encoder();
    cloner::SpeakerProjection p{std::vector<float>(32768, 0.0f), std::vector<float>(32768, 0.0f)};
    // Both matrices are 1024 x 32, row-major: cell [r][k] at r * 32 + k, a cell off the diagonal
    // so a transposed read finds 0.
    p.encoderRecoverPinv[3 * 32 + 1] = 1.0f;  // latent 1 = conditioning value 3
    p.targetProj[5 * 32 + 1] = 2.0f;          // output 5 = 2 * latent 1
    // The first and the last latent too: latent 0 = conditioning value 7, latent 31 = value 2.
    p.encoderRecoverPinv[7 * 32 + 0] = 1.0f;
    p.targetProj[9 * 32 + 0] = 4.0f;  // output 9 = 4 * latent 0
    p.encoderRecoverPinv[2 * 32 + 31] = 1.0f;
    p.targetProj[11 * 32 + 31] = 8.0f;  // output 11 = 8 * latent 31
    auto samples = ramp(48000);
    samples[3] = 0.75f;
    samples[7] = 0.5f;
    samples[2] = 0.125f;
    samples[1920 + 3] = 0.25f;  // frame 1's conditioning value 3
    const auto v = cloner::cloneVoice(samples, *enc, p);
    EXPECT_EQ(v.audioPrompt[5], 1.5f);
    EXPECT_EQ(v.audioPrompt[4], 0.0f);
    EXPECT_EQ(v.audioPrompt[9], 2.0f);
    EXPECT_EQ(v.audioPrompt[11], 1.0f);
    EXPECT_EQ(v.audioPrompt[1024 + 5], 0.5f);
    // Either matrix of the wrong size is refused before any product is formed.
    const std::string refused = "speaker projection needs 1024-value frames and two 32768-value matrices";
    for (const auto& [pinv, target] : {std::pair<std::size_t, std::size_t>{32768, 32}, {32, 32768}, {32767, 32768}}) {
        const cloner::SpeakerProjection bad{std::vector<float>(pinv, 1.0f), std::vector<float>(target, 1.0f)};
        EXPECT_EQ(errorOf([&] { cloner::cloneVoice(samples, *enc, bad); }), refused) << pinv << " " << target;
    }
}

TEST_F(PocketTtsVoiceClonerTest, BothWholeProjectionFilesPlaceTheClonedVoice) {
    auto& m = manager();
    testing::writeMimiEncoderModel(repoDir() / "mimi_encoderv2.mlmodelc");
    std::vector<float> pinv(32768, 0.0f), target(32768, 0.0f);
    pinv[3 * 32 + 1] = 1.0f;    // latent 1 = conditioning value 3
    target[5 * 32 + 1] = 2.0f;  // output 5 = 2 * latent 1
    testing::writeBytes(repoDir() / "encoder_recover_pinv.bin", testing::floatBytes(pinv));
    testing::writeBytes(languageRoot() / "constants_bin" / "speaker_proj_weight.bin", testing::floatBytes(target));
    platform::SystemLog::shared().clear();
    const auto samples = ramp(48000);
    const auto voice = m.cloneVoice(samples);
    ASSERT_EQ(voice.promptLength, 25);
    EXPECT_EQ(voice.audioPrompt[5], 2.0f * samples[3]);
    EXPECT_EQ(voice.audioPrompt[3], 0.0f);
    EXPECT_EQ(voice.audioPrompt[1024 + 5], 2.0f * samples[1920 + 3]);
    for (const auto& e : platform::SystemLog::shared().entries())
        EXPECT_EQ(e.message.find("ignoring"), std::string::npos) << e.message;
    // Read once: files changed afterwards do not change the projection of this store.
    testing::writeBytes(repoDir() / "encoder_recover_pinv.bin", testing::floatBytes(std::vector<float>(32768, 0.0f)));
    fs::remove(languageRoot() / "constants_bin" / "speaker_proj_weight.bin");
    const auto again = m.cloneVoice(samples);
    EXPECT_EQ(again.audioPrompt, voice.audioPrompt);
}

TEST_F(PocketTtsVoiceClonerTest, SavedVoicesRoundTripAndBadFilesAreRefused) {
    const auto enc = encoder();
    const auto voice = cloner::cloneVoice(ramp(48000), *enc, std::nullopt);
    const fs::path file = tmp / "voices" / "me.voice";
    fs::create_directories(file.parent_path());  // the folder must exist: saving makes none
    cloner::save(voice, file);
    const auto back = cloner::load(file);
    EXPECT_EQ(back.audioPrompt, voice.audioPrompt);
    EXPECT_EQ(back.promptLength, 25);
    struct Row {
        std::size_t bytes;
        std::string error;
    };
    for (const Row& r : {Row{0, "Invalid voice file size: 0 bytes (not divisible by embedding dim 1024)"},
                         Row{4100, "Invalid voice file size: 4100 bytes (not divisible by embedding dim 1024)"},
                         Row{4097, ""}, Row{512000, ""},
                         Row{516096, "Voice file too large: 126 frames (max 125)"},
                         Row{1023 * 4096, "Voice file too large: 1023 frames (max 125)"}}) {
        testing::writeBytes(tmp / "v.bin", std::string(r.bytes, '\0'));
        EXPECT_EQ(errorOf([&] { cloner::load(tmp / "v.bin"); }), r.error) << r.bytes;
    }
    // Values the half-precision models cannot hold are refused by the file's name, the frame counted from 1.
    for (const float value : {65505.0f, -65505.0f, NAN, INFINITY, 65504.0f, -65504.0f}) {
        std::vector<float> values(2 * 1024, 0.25f);
        values[1024 + 3] = value;
        testing::writeBytes(tmp / "odd.voice", testing::floatBytes(values));
        const auto error = errorOf([&] { cloner::load(tmp / "odd.voice"); });
        if (std::fabs(value) <= 65504.0f) {
            EXPECT_EQ(error, "") << value;
        } else {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%g", double(value));
            EXPECT_EQ(error, "Voice file " + (tmp / "odd.voice").string() + " is not a saved voice: value " + shown +
                                 " at frame 2 is not a finite number within \u00B165504")
                << value;
        }
    }
    // A voice without prompt values saves as an empty file, which is no voice.
    cloner::save(PocketTtsVoiceData{}, tmp / "nothing.voice");
    EXPECT_EQ(fs::file_size(tmp / "nothing.voice"), 0u);
    EXPECT_EQ(errorOf([&] { cloner::load(tmp / "nothing.voice"); }),
              "Invalid voice file size: 0 bytes (not divisible by embedding dim 1024)");
    testing::writeBytes(tmp / "empty.wav", "");
    EXPECT_EQ(errorOf([&] { cloner::loadAudio(tmp / "empty.wav"); }).rfind("Failed to load audio file: ", 0), 0u);
}

TEST_F(PocketTtsVoiceClonerTest, TheManagerClonesAndSpeaksInTheClonedVoice) {
    auto& m = manager({.eos = testing::EosScript::always});
    EXPECT_FALSE(m.isVoiceCloningAvailable());
    testing::writeMimiEncoderModel(repoDir() / "mimi_encoderv2.mlmodelc");
    EXPECT_TRUE(m.isVoiceCloningAvailable());
    try {
        m.modelStore().cloneVoice(ramp(48000));
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(), "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
    }
    platform::SystemLog::shared().clear();
    const auto voice = m.cloneVoice(ramp(48000));
    EXPECT_EQ(voice.promptLength, 25);
    EXPECT_FALSE(m.modelStore().mimiEncoderIsPackLocal());
    // English clones with the shared encoder and no projection, without a warning.
    for (const auto& e : platform::SystemLog::shared().entries())
        EXPECT_NE(e.level, platform::SystemLog::Level::warning) << e.message;
    EXPECT_EQ(voice.audioPrompt[5], ramp(48000)[5]);
    m.saveClonedVoice(voice, tmp / "me.voice");
    const auto loaded = m.loadClonedVoice(tmp / "me.voice");
    const auto wav = m.synthesize("Hello", loaded);
    EXPECT_GT(wav.size(), 44u);
    // The cloned voice's cache is the bos_before_voice row, then its 25 frames in their order.
    auto session = m.makeSession(loaded, 0.7f, 3);
    session->enqueue("Hi.");
    session->finish();
    const auto& constants = *m.modelStore().constantsShared();
    testing::expectStandInFrames(
        testing::collectWithin(session->frames()),
        testing::standInLatents(constants, "Hi.", PocketTtsConstants::maxTokensPerChunk, 3, 0.7f, 6,
                                testing::StandInVoice::cloned(6, *constants.bosBeforeVoice, loaded.audioPrompt, 25), 5),
        1e-4);
    // An unwritable target gives the write error and no voice.
    const auto wav16 = AudioWAV::data(ramp(48000), 24000, false);
    testing::writeBytes(tmp / "ref.wav", std::string(wav16.begin(), wav16.end()));
    EXPECT_EQ(m.cloneVoiceToFile(tmp / "ref.wav", tmp / "ref.voice").promptLength, 25);
    EXPECT_EQ(cloner::load(tmp / "ref.voice").promptLength, 25);
    testing::writeBytes(tmp / "blocker", "file");
    EXPECT_THROW(m.cloneVoiceToFile(tmp / "ref.wav", tmp / "blocker" / "x.voice"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The manager streams in the voice it is given, with its temperature and chunk budget, and only
// once it is initialised. At temperature 0 the noise is 0, so the frames are known without a seed.
TEST_F(PocketTtsVoiceClonerTest, TheManagerStreamsTheVoiceItIsGiven) {
    auto& m = manager({.eos = testing::EosScript::always});
    const auto voice = testing::clonedVoiceOfFrames(3);
    const std::string text = "Aaaa bbbb. Cccc dddd.";
    const auto frames = m.synthesizeStreaming(text, voice, 0.0f, 12).collect();
    const auto& constants = *m.modelStore().constantsShared();
    ASSERT_EQ(PocketTtsSynthesizer::chunkTextWithMetadata(text, constants.tokenizer, 12, PocketTtsLanguage::english).size(),
              2u);
    testing::expectStandInFrames(
        frames,
        testing::standInLatents(constants, text, 12, 0, 0.0f, 6,
                                testing::StandInVoice::cloned(6, *constants.bosBeforeVoice, voice.audioPrompt, 3), 5),
        1e-4);
    ASSERT_EQ(frames.size(), 10u);  // two short chunks, each ending five frames after its end of speech
    EXPECT_EQ(frames.back().chunkIndex, 1);
    EXPECT_EQ(frames.back().chunkCount, 2);
    m.cleanup();
    try {
        m.synthesizeStreaming(text, voice);
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(), "PocketTTS model not initialized");
    }
}

// A pack with its own encoder clones with it and never reprojects, though both projection files are there.
TEST_F(PocketTtsVoiceClonerTest, APackLocalEncoderIsUsedWithoutProjection) {
    const fs::path lang = tmp / "Models" / "pocket-tts" / "v2.1" / "german";
    testing::writeTinyPack(lang);
    testing::writeMimiEncoderModel(lang / "mimi_encoderv3.mlmodelc");
    std::vector<float> pinv(32768, 0.0f), target(32768, 0.0f);
    pinv[3 * 32 + 1] = 1.0f;
    target[5 * 32 + 1] = 2.0f;
    testing::writeBytes(repoDir() / "encoder_recover_pinv.bin", testing::floatBytes(pinv));
    testing::writeBytes(lang / "constants_bin" / "speaker_proj_weight.bin", testing::floatBytes(target));
    platform::SystemLog::shared().clear();
    PocketTtsManager m("alba", PocketTtsLanguage::german, tmp.path());
    m.initialize();
    EXPECT_TRUE(m.isVoiceCloningAvailable());  // the pack's own encoder is enough
    const auto samples = ramp(48000);
    const auto voice = m.cloneVoice(samples);
    EXPECT_TRUE(m.modelStore().mimiEncoderIsPackLocal());
    ASSERT_EQ(voice.promptLength, 25);
    EXPECT_EQ(voice.audioPrompt[3], samples[3]);
    EXPECT_EQ(voice.audioPrompt[5], samples[5]);
    bool announced = false;
    for (const auto& e : platform::SystemLog::shared().entries())
        announced = announced || e.message == "Loading pack-local Mimi encoder (german)...";
    EXPECT_TRUE(announced);
}

// A 24-layer pack whose projection files are missing clones unprojected and says which files it needs.
TEST_F(PocketTtsVoiceClonerTest, A24LayerPackWithoutProjectionFilesSaysWhatItNeeds) {
    const fs::path lang = tmp / "Models" / "pocket-tts" / "v2.1" / "italian_24l";
    testing::writeTinyPack(lang, {.layers = 24});
    testing::writeMimiEncoderModel(repoDir() / "mimi_encoderv2.mlmodelc");
    PocketTtsManager m("alba", PocketTtsLanguage::italian24L, tmp.path());
    m.initialize();
    platform::SystemLog::shared().clear();
    const auto samples = ramp(48000);
    const auto voice = m.cloneVoice(samples);
    EXPECT_FALSE(m.modelStore().mimiEncoderIsPackLocal());
    EXPECT_EQ(voice.audioPrompt[5], samples[5]);
    int warned = 0;
    for (const auto& e : platform::SystemLog::shared().entries()) {
        warned += e.message ==
                  "PocketTTS speaker projection assets missing for italian_24l (need encoder_recover_pinv.bin at repo "
                  "root and speaker_proj_weight.bin in constants_bin). Live voice cloning will not place the voice "
                  "correctly until they are available";
        EXPECT_EQ(e.message.find("(6-layer) pack"), std::string::npos) << e.message;
    }
    EXPECT_EQ(warned, 1);
}

// An IO session for a voice without a snapshot or a prompt conditions nothing at creation: every
// chunk starts from the empty cache.
TEST_F(PocketTtsVoiceClonerTest, AnIoSessionForAnEmptyVoiceStartsEveryChunkFromAnEmptyCache) {
    auto& m = manager({.eos = testing::EosScript::always});
    auto session = m.makeSession(PocketTtsVoiceData{}, 0.7f, 17);
    session->enqueue("Aaaa bbbb.");
    session->enqueue("Aaaa bbbb.");
    session->finish();
    const auto& constants = *m.modelStore().constantsShared();
    testing::StandInVoice empty;
    empty.rowSums.assign(512, 0.0);
    testing::expectStandInFrames(
        testing::collectWithin(session->frames()),
        testing::standInLatents(constants, "Aaaa bbbb. Aaaa bbbb.", 12, 17, 0.7f, 6, empty, 5), 1e-4);
}

TEST_F(PocketTtsVoiceClonerTest, ASixLayerPackWithoutItsOwnEncoderFallsBackAndWarns) {
    const fs::path lang = tmp / "Models" / "pocket-tts" / "v2.1" / "german";
    testing::writeTinyPack(lang);
    testing::writeMimiEncoderModel(repoDir() / "mimi_encoderv2.mlmodelc");
    platform::SystemLog::shared().clear();
    PocketTtsManager m("alba", PocketTtsLanguage::german, tmp.path());
    m.initialize();
    const auto voice = m.cloneVoice(ramp(30000));
    EXPECT_EQ(voice.promptLength, 16);
    EXPECT_FALSE(m.modelStore().mimiEncoderIsPackLocal());
    auto count = [](const std::string& text) {
        int n = 0;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.message.find(text) != std::string::npos) ++n;
        return n;
    };
    EXPECT_EQ(count("Falling back to the shared encoder + reprojection"), 1);
    EXPECT_EQ(count("PocketTTS live voice cloning for the german (6-layer) pack requires the pack-local "
                    "mimi_encoderv3.mlmodelc"),
              1);
    m.cloneVoice(ramp(30000));  // the failure is not cached: it warns again
    EXPECT_EQ(count("(6-layer) pack"), 2);
    // A projection file of the wrong size is ignored with its own warning.
    testing::writeBytes(repoDir() / "encoder_recover_pinv.bin", std::string(131068, '\0'));
    m.cloneVoice(ramp(30000));
    EXPECT_EQ(count("PocketTTS projection file encoder_recover_pinv.bin has 131068 bytes, expected 131072; ignoring."), 1);
    // One of the two projection files alone is no projection (this pack has no speaker_proj_weight.bin):
    // the voice is the unprojected one, with the warning again.
    testing::writeBytes(repoDir() / "encoder_recover_pinv.bin", std::string(131072, '\0'));
    EXPECT_EQ(m.cloneVoice(ramp(30000)).audioPrompt, voice.audioPrompt);
    EXPECT_EQ(count("(6-layer) pack"), 4);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The encoder's conditioning is read through its strides and in its element type: frame i,
// value j of a [1, 2, 3] output laid out value-major (strides 6, 1, 2) is element i + 2j.
TEST(PocketTtsConditioningTest, TheEncoderOutputIsReadThroughItsStridesAndElementType) {
    std::vector<float> f32(6);
    std::vector<std::uint16_t> f16(6);
    for (std::size_t k = 0; k < 6; ++k) {
        f32[k] = 0.5f * static_cast<float>(k);
        f16[k] = platform::ml::floatToHalf(f32[k]);
    }
    const std::vector<float> want = {0.0f, 1.0f, 2.0f, 0.5f, 1.5f, 2.5f};
    platform::ml::MultiArray single(f32.data(), {1, 2, 3}, platform::ml::MultiArrayDataType::float32, {6, 1, 2});
    EXPECT_EQ(PocketTtsVoiceCloner::extractConditioning(single, 2, 3), want);
    platform::ml::MultiArray half(f16.data(), {1, 2, 3}, platform::ml::MultiArrayDataType::float16, {6, 1, 2});
    EXPECT_EQ(PocketTtsVoiceCloner::extractConditioning(half, 2, 3), want);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// An encoder whose conditioning is the constant `values` of `shape`, whatever the audio.
std::shared_ptr<platform::ml::Model> constantConditioningEncoder(const std::filesystem::path& folder,
                                                                 const std::vector<std::int64_t>& shape) {
    std::int64_t count = 1;
    for (auto d : shape) count *= d;
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k);
    platform::ml::testing::OnnxModelBuilder b;
    b.input("audio", platform::ml::testing::TensorType::float32, {1, 1, 240000})
        .constant("c", shape, values)
        .node("Identity", {"c"}, {"conditioning"})
        .output("conditioning", platform::ml::testing::TensorType::float32, shape)
        .saveModelFolder(folder);
    return platform::ml::Model::load(folder);
}

std::string clonerErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PocketTTSError& e) {
        return e.message();
    }
    return "";
}

// The encoder's output decides the prompt: as many frames as it gives (up to the recording's), its
// own width per frame; a projection needs frames of 1024 values, and an output of fewer than three
// axes is no conditioning.
TEST(PocketTtsConditioningTest, ThePromptTakesTheEncodersFramesAndWidth) {
    platform::ml::testing::TempFolder tmp;
    const std::vector<float> samples(48000, 0.25f);  // 25 frames of audio
    const auto narrow = constantConditioningEncoder(tmp / "narrow.mlmodelc", {1, 3, 8});
    const auto voice = PocketTtsVoiceCloner::cloneVoice(samples, *narrow, std::nullopt);
    EXPECT_EQ(voice.promptLength, 3);
    ASSERT_EQ(voice.audioPrompt.size(), 24u);
    EXPECT_EQ(voice.audioPrompt[23], 23.0f);
    const PocketTtsVoiceCloner::SpeakerProjection projection{std::vector<float>(32768, 1.0f), std::vector<float>(32768, 1.0f)};
    EXPECT_EQ(clonerErrorOf([&] { PocketTtsVoiceCloner::cloneVoice(samples, *narrow, projection); }),
              "speaker projection needs 1024 conditioning values per frame, got 8");
    const auto flat = constantConditioningEncoder(tmp / "flat.mlmodelc", {1, 3});
    EXPECT_EQ(clonerErrorOf([&] { PocketTtsVoiceCloner::cloneVoice(samples, *flat, std::nullopt); }),
              "Unexpected encoder conditioning shape [1, 3]");
    // More frames than the recording has: only the recording's are kept.
    const auto wide = constantConditioningEncoder(tmp / "wide.mlmodelc", {1, 30, 2});
    const auto kept = PocketTtsVoiceCloner::cloneVoice(samples, *wide, std::nullopt);
    EXPECT_EQ(kept.promptLength, 25);
    EXPECT_EQ(kept.audioPrompt.size(), 50u);
    EXPECT_EQ(PocketTtsVoiceCloner::cloneVoice(std::vector<float>(48001, 0.25f), *wide, std::nullopt).promptLength, 26);
}

TEST(PocketTtsConditioningTest, ConditioningOfAnotherShapeOrTypeIsRefused) {
    std::vector<float> f32(6, 1.0f);
    std::vector<std::int32_t> i32(6, 1);
    platform::ml::MultiArray three(f32.data(), {1, 2, 3}, platform::ml::MultiArrayDataType::float32, {6, 3, 1});
    platform::ml::MultiArray two(f32.data(), {2, 3}, platform::ml::MultiArrayDataType::float32, {3, 1});
    platform::ml::MultiArray ints(i32.data(), {1, 2, 3}, platform::ml::MultiArrayDataType::int32, {6, 3, 1});
    EXPECT_EQ(PocketTtsVoiceCloner::extractConditioning(three, 2, 3).size(), 6u);
    EXPECT_EQ(PocketTtsVoiceCloner::extractConditioning(three, 0, 3).size(), 0u);
    for (const auto& [frames, width] : std::vector<std::pair<int, int>>{{3, 3}, {2, 4}, {-1, 3}, {2, -1}})
        EXPECT_EQ(clonerErrorOf([&] { PocketTtsVoiceCloner::extractConditioning(three, frames, width); }),
                  "Unexpected encoder conditioning shape [1, 2, 3]")
            << frames << " " << width;
    EXPECT_EQ(clonerErrorOf([&] { PocketTtsVoiceCloner::extractConditioning(two, 1, 1); }),
              "Unexpected encoder conditioning shape [2, 3]");
    EXPECT_EQ(clonerErrorOf([&] { PocketTtsVoiceCloner::extractConditioning(ints, 2, 3); }),
              "Unexpected encoder conditioning element type int32");
}

}  // namespace
}  // namespace ostrel
