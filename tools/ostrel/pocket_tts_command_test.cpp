#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "command_test_support.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

namespace ostrel::tool {
namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runTool;

class PocketTtsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeTinyPack(tmp / "Models" / "pocket-tts" / "v2.1" / "english");
        ostrel::testing::writeMimiEncoderModel(tmp / "Models" / "pocket-tts" / "mimi_encoderv2.mlmodelc");
    }
    std::string base() const {
        return "speak 'Hello there. How are you today?' --engine pocket-tts --model-dir '" + tmp.path().string() + "'";
    }
    static std::string head(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string s(4, '\0');
        in.read(s.data(), 4);
        return s;
    }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(PocketTtsCommandTest, SpeaksToAWavFile) {
    const fs::path out = tmp / "out.wav";
    const auto r = runTool(base() + " -o '" + out.string() + "'", " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("wrote " + out.string() + " ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("s at 24000 Hz)"), std::string::npos);
    EXPECT_EQ(head(out), "RIFF");
}

TEST_F(PocketTtsCommandTest, StreamsFrameByFrame) {
    const fs::path out = tmp / "stream.wav";
    const auto r = runTool(base() + " --stream -o '" + out.string() + "'", " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("chunk 1/1: 3 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("streamed 3 frames"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(out), 44u + 3 * 1920 * 2);
}

TEST_F(PocketTtsCommandTest, ClonesAVoiceFromARecording) {
    std::vector<float> ref(48000);
    for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<float>(i % 100) / 200.0f;
    const auto wav = AudioWAV::data(ref, 24000, false);
    ostrel::testing::writeBytes(tmp / "ref.wav", std::string(wav.begin(), wav.end()));
    const fs::path out = tmp / "cloned.wav";
    const auto r = runTool(base() + " --clone '" + (tmp / "ref.wav").string() + "' --save-voice '" +
                               (tmp / "me.voice").string() + "' -o '" + out.string() + "'",
                           " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("cloned voice: 25 frames from ref.wav"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(tmp / "me.voice"), 25u * 4096);
    EXPECT_EQ(head(out), "RIFF");
}

TEST_F(PocketTtsCommandTest, ReportsBadInputClearly) {
    const auto missing = runTool("speak 'Hi' --engine pocket-tts --model-dir '" + tmp.path().string() + "'");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("ostrel speak: -o OUT.wav is needed\nusage:\n       ostrel speak TEXT --engine pocket-tts"),
              std::string::npos)
        << missing.out;
    const auto language = runTool(base() + " --language klingon -o x.wav");
    EXPECT_EQ(language.status, 2);
    EXPECT_NE(language.out.find("unknown PocketTTS language klingon"), std::string::npos);
    const auto voice = runTool(base() + " --voice '!!' -o '" + (tmp / "v.wav").string() + "'");
    EXPECT_EQ(voice.status, 1);
    EXPECT_NE(voice.out.find("ostrel speak: Processing failed: Invalid voice name: !!"), std::string::npos) << voice.out;
    EXPECT_FALSE(fs::exists(tmp / "v.wav"));
}

}  // namespace
}  // namespace ostrel::tool
