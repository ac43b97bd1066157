// `ostrel speak --engine kokoro --variant mandarin` on text written with digits.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <filesystem>
#include <string>

#include "TTS/KokoroAne/Mandarin/support/MandarinFixtures.hpp"
#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
namespace kokoro = ostrel::testing::kokoro;

// Digits are read out by the written-to-spoken grammar before the front end looks for Han
// characters: "2024" used to be taken for a phoneme string and its digits were lost. (The fixture's
// dictionary holds none of the four characters, which the front end then passes on as they are.)
TEST(KokoroMandarinDigitsCommand, NumbersAreSpokenThroughTheGrammar) {
    platform::ml::testing::TempFolder home;
    ostrel::testing::mandarin::writeMandarinRepo(
        home.path() / ".cache" / "ostrel" / "Models" / "kokoro-82m-coreml" / "ANE-zh", kokoro::uniformDurations(3.0f));
    const std::string out = (home / "out.wav").string();
    const auto r = ostrel::tool::testing::runCommand("env HOME=" + home.path().string() +
                                                     " REGISTRY_URL=http://127.0.0.1:9 " + OSTREL_TOOL +
                                                     " speak 2024 --engine kokoro --variant mandarin -o " + out +
                                                     " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("phonemes: 二千零二十四\n"), std::string::npos) << r.out;
    EXPECT_GT(fs::file_size(out), 44u);
}

}  // namespace
