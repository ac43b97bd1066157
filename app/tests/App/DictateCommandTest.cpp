#include "TestEnvironment.hpp"
#include "app/App/DictateCommand.hpp"
#include "platform/Error.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace wendlow::test {
namespace {

struct ScriptedRecogniser final : Transcriber {
    void warm(const Progress& p) override {
        ++warms;
        if (warmError) throw platform::Error(warmError);
        ready = true;
        if (p) p({WarmProgress::Phase::ready, 1.0});
    }
    bool isReady() override { return ready; }
    Transcript transcribe(const std::vector<float>& s) override {
        samples = s.size();
        if (transcribeError) throw platform::Error(transcribeError);
        return {"twenty five apples", {}};
    }
    bool ready = false;
    const char* warmError = nullptr;
    const char* transcribeError = nullptr;
    int warms = 0;
    std::size_t samples = 0;
};

std::filesystem::path writeTone(const std::filesystem::path& folder, double seconds, double rate, float level) {
    std::vector<float> s(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = level * static_cast<float>(std::sin(i * 0.05));
    const auto bytes = ostrel::AudioWAV::data(s, rate, false);
    const auto file = folder / "take.wav";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return file;
}

TEST(DictateCommand, PrintsWhatWouldBeInserted) {
    TestEnvironment env;
    const auto file = writeTone(env.root(), 1.5, 44100, 0.5f);
    auto recogniser = std::make_shared<ScriptedRecogniser>();
    std::ostringstream out, err;
    EXPECT_EQ(runDictate({file, std::nullopt}, recogniser, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "25 apples\n");
    EXPECT_NEAR(static_cast<double>(recogniser->samples), 24000, 2);  // converted to 16 kHz
}

TEST(DictateCommand, TheModelIsReadyBeforeTheTakeAndAFailedWarmUpIsReported) {
    TestEnvironment env;
    const auto file = writeTone(env.root(), 1.0, 16000, 0.5f);
    auto recogniser = std::make_shared<ScriptedRecogniser>();
    recogniser->warmError = "The model hub could not be reached";
    std::ostringstream out, err;
    EXPECT_EQ(runDictate({file, std::nullopt}, recogniser, out, err), 1);
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(err.str(), "The model hub could not be reached\n");
    EXPECT_EQ(recogniser->warms, 1);
    EXPECT_EQ(recogniser->samples, 0u);  // nothing reached the recogniser
}

TEST(DictateCommand, QuietFileAndUnreadableFileFail) {
    TestEnvironment env;
    const auto file = writeTone(env.root(), 1.5, 16000, 0.0001f);
    std::ostringstream out, err;
    EXPECT_EQ(runDictate({file, std::nullopt}, std::make_shared<ScriptedRecogniser>(), out, err), 1);
    EXPECT_TRUE(out.str().empty());
    EXPECT_NE(err.str().find("Nothing was heard"), std::string::npos);

    std::ostringstream out2, err2;
    EXPECT_EQ(runDictate({env.root() / "none.wav", std::nullopt}, std::make_shared<ScriptedRecogniser>(), out2, err2), 1);
    EXPECT_NE(err2.str().find("cannot read"), std::string::npos);
}

TEST(DictateCommand, ARecogniserErrorIsItsOneLine) {
    TestEnvironment env;
    const auto file = writeTone(env.root(), 1.0, 16000, 0.5f);
    auto recogniser = std::make_shared<ScriptedRecogniser>();
    recogniser->transcribeError = "decoder failed";
    std::ostringstream out, err;
    EXPECT_EQ(runDictate({file, std::nullopt}, recogniser, out, err), 1);
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(err.str(), "decoder failed\n");
}

TEST(DictateCommand, ModelDirWithoutAModelSetReportsIt) {
    TestEnvironment env;
    const auto file = writeTone(env.root(), 1.0, 16000, 0.5f);
    std::ostringstream out, err;
    EXPECT_EQ(runDictate({file, env.root() / "models"}, nullptr, out, err), 1);
    EXPECT_NE(err.str().find("No complete Parakeet TDT v2 model set in"), std::string::npos) << err.str();
}

TEST(DictateCommand, UsageErrors) {
    const char* none[] = {"dictate"};
    EXPECT_EQ(runDictateCommand(1, const_cast<char**>(none)), 2);
    const char* dangling[] = {"dictate", "a.wav", "--model-dir"};
    EXPECT_EQ(runDictateCommand(3, const_cast<char**>(dangling)), 2);
    const char* twoFiles[] = {"dictate", "a.wav", "b.wav"};
    EXPECT_EQ(runDictateCommand(3, const_cast<char**>(twoFiles)), 2);
    const char* unknown[] = {"dictate", "-x", "a.wav"};
    EXPECT_EQ(runDictateCommand(3, const_cast<char**>(unknown)), 2);
}

}  // namespace
}  // namespace wendlow::test
