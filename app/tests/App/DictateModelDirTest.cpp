// `wendlow dictate FILE --model-dir DIR` over the speech library's real recogniser, with a
// tiny Parakeet model set and a 32-bit float WAV that scripts its decode.

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "TestEnvironment.hpp"
#include "Text/TextFixture.hpp"
#include "app/App/DictateCommand.hpp"
#include "platform/SystemLog.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace wendlow::test {
namespace {

namespace fs = std::filesystem;

// A mono IEEE-float WAV: the scripted frames carry token ids far outside ±1, which a 16-bit
// file could not hold.
fs::path writeFloatWav(const fs::path& file, const std::vector<float>& samples, std::uint32_t rate) {
    std::string bytes;
    auto put32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    bytes += "RIFF";
    put32(36 + dataSize);
    bytes += "WAVEfmt ";
    put32(16);
    put16(3);  // IEEE float
    put16(1);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(32);
    bytes += "data";
    put32(dataSize);
    bytes.append(reinterpret_cast<const char*>(samples.data()), dataSize);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// The last frames of a take are decoded once more at the end (the fixture's joint takes its
// decision from the frame, so a token there would repeat): the script ends well before them.
fs::path helloWorldWav(const fs::path& folder) {
    const auto audio = ostrel::testing::scriptedAudio(
        {{2, 5, 1, 0.9f}, {3, 6, 2, 0.8f}, {5, 1024, 3, 1}, {8, 7, 1, 0.7f}, {9, 8, 1, 0.9f}}, 1024, 16000);
    return writeFloatWav(folder / "hello.wav", audio, 16000);
}

TEST(DictateModelDir, PrintsTheCleanedTextOfTheLocalModelSet) {
    TestEnvironment env;
    useFixtureWords();
    const auto models = env.root() / "models";
    ostrel::testing::writeTinyModelSet(models, ostrel::testing::TinySetOptions{});
    const auto file = helloWorldWav(env.root());

    std::ostringstream out, err;
    EXPECT_EQ(runDictate({file, models}, nullptr, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Hello world again\n");

    // The command line gives the same, with the folder as the next argument or after "=".
    const std::string fileArg = file.string(), dirArg = models.string(), joined = "--model-dir=" + dirArg;
    const std::vector<std::vector<const char*>> commands{{"dictate", fileArg.c_str(), "--model-dir", dirArg.c_str()},
                                                         {"dictate", joined.c_str(), fileArg.c_str()}};
    for (auto argv : commands) {
        ::testing::internal::CaptureStdout();
        const int status = runDictateCommand(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << argv[1];
        EXPECT_EQ(printed, "Hello world again\n") << argv[1];
    }
}

TEST(DictateModelDir, IncompleteModelSetFailsWithItsMessage) {
    TestEnvironment env;
    const auto models = env.root() / "models";
    ostrel::testing::writeTinyModelSet(models, ostrel::testing::TinySetOptions{});
    fs::remove_all(models / "JointDecision.mlmodelc");
    std::ostringstream out, err;
    EXPECT_EQ(runDictate({helloWorldWav(env.root()), models}, nullptr, out, err), 1);
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(err.str(), "No complete Parakeet TDT v2 model set in " + models.string() +
                             " (missing JointDecision.mlmodelc)\n");
}

TEST(DictateModelDir, AModelSetThatDoesNotLoadIsNamedWithTheFailure) {
    TestEnvironment env;
    const auto models = env.root() / "models";
    ostrel::testing::writeTinyModelSet(models, ostrel::testing::TinySetOptions{});
    const auto wav = helloWorldWav(env.root());
    // A vocabulary cut off half-way: the library's message names no file.
    std::ofstream(models / "parakeet_vocab.json", std::ios::binary | std::ios::trunc) << "{\"0\": \"<unk>\", \"1\":";
    std::ostringstream out, err;
    EXPECT_EQ(runDictate({wav, models}, nullptr, out, err), 1);
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(err.str(), "Failed to load ASR models: Vocabulary parsing failed (model set in " + models.string() + ")\n");
    // A message that names the folder already is left as it is.
    fs::remove_all(models / "Decoder.mlmodelc");
    std::ostringstream out2, err2;
    EXPECT_EQ(runDictate({wav, models}, nullptr, out2, err2), 1);
    EXPECT_EQ(err2.str(), "No complete Parakeet TDT v2 model set in " + models.string() + " (missing Decoder.mlmodelc)\n");
}

TEST(DictateModelDir, TheCommandLinePrintsOnlyTheTextOrOneLinePerProblem) {
    TestEnvironment env;
    useFixtureWords();
    const auto models = env.root() / "models";
    ostrel::testing::writeTinyModelSet(models, ostrel::testing::TinySetOptions{});
    const std::string fileArg = helloWorldWav(env.root()).string(), dirArg = models.string();
    const char* argv[] = {"dictate", fileArg.c_str(), "--model-dir", dirArg.c_str()};
    auto run = [&](std::string& out, std::string& err) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = runDictateCommand(4, const_cast<char**>(argv));
        err = ::testing::internal::GetCapturedStderr();
        out = ::testing::internal::GetCapturedStdout();
        return status;
    };
    std::string out, err;
    EXPECT_EQ(run(out, err), 0);
    EXPECT_EQ(out, "Hello world again\n");
    EXPECT_EQ(err, "") << "no log lines of a take that went well";

    fs::remove_all(models / "JointDecision.mlmodelc");
    EXPECT_EQ(run(out, err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "No complete Parakeet TDT v2 model set in " + models.string() + " (missing JointDecision.mlmodelc)\n");
    platform::SystemLog::shared().setEchoLevel(platform::SystemLog::Level::info);
}

}  // namespace
}  // namespace wendlow::test
