// `ostrel speak --engine pocket-tts` over language packs whose models keep their caches in 16-bit floats.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "command_test_support.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::tool {
namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runTool;

// The 16-bit samples of a WAV file the tool wrote (a 44-byte header before them).
std::vector<std::int16_t> wavSamples(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    if (bytes.size() < 44) return {};
    std::vector<std::int16_t> out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

// Speaks one sentence with the pack `options` describes; returns what it printed and the samples.
struct Spoken {
    testing::ToolRun run;
    std::vector<std::int16_t> samples;
};

Spoken speakPack(const fs::path& root, const ostrel::testing::TinyPackOptions& options, const std::string& extra = "") {
    ostrel::testing::writeTinyPack(root / "Models" / "pocket-tts" / "v2.1" / "english", options);
    const fs::path out = root / "out.wav";
    Spoken spoken;
    spoken.run = runTool("speak 'Hello there. How are you today?' --engine pocket-tts --temperature 0 --model-dir '" +
                             root.string() + "' -o '" + out.string() + "'" + extra,
                         " 2>&1");
    spoken.samples = wavSamples(out);
    return spoken;
}

struct HalfRole {
    const char* name;
    ostrel::testing::TinyPackOptions options;
};

class PocketTtsHalfPrecisionCommandTest : public ::testing::TestWithParam<HalfRole> {};

// Each model role with half-precision caches speaks as the 32-bit pack does, to within the rounding of
// 16-bit floats; the saved voice's rows, the text's rows and every frame's row pass through the caches.
TEST_P(PocketTtsHalfPrecisionCommandTest, SpeaksAsTheFullPrecisionPackDoes) {
    platform::ml::testing::TempFolder full, half;
    const auto reference = speakPack(full.path(), {});
    ASSERT_EQ(reference.run.status, 0) << reference.run.out;
    const auto spoken = speakPack(half.path(), GetParam().options);
    ASSERT_EQ(spoken.run.status, 0) << spoken.run.out;
    EXPECT_NE(spoken.run.out.find("wrote "), std::string::npos) << spoken.run.out;
    ASSERT_EQ(spoken.samples.size(), reference.samples.size());
    ASSERT_GT(reference.samples.size(), 1920u);
    int loud = 0;
    for (std::size_t i = 0; i < reference.samples.size(); ++i) {
        ASSERT_LE(std::abs(spoken.samples[i] - reference.samples[i]), 64) << "sample " << i;
        loud += std::abs(reference.samples[i]) > 1000;
    }
    EXPECT_GT(loud, 0);
}

// Streaming writes the frames as the step returns them: the spare cache arrays the steps trade must be of
// the declared type too.
TEST_P(PocketTtsHalfPrecisionCommandTest, StreamsFrameByFrame) {
    platform::ml::testing::TempFolder half;
    const auto spoken = speakPack(half.path(), GetParam().options, " --stream");
    ASSERT_EQ(spoken.run.status, 0) << spoken.run.out;
    EXPECT_NE(spoken.run.out.find("streamed 3 frames"), std::string::npos) << spoken.run.out;
}

INSTANTIATE_TEST_SUITE_P(Roles, PocketTtsHalfPrecisionCommandTest,
                         ::testing::Values(HalfRole{"Conditioning", {.float16Conditioning = true}},
                                           HalfRole{"FlowLMStep", {.float16Step = true}},
                                           HalfRole{"MimiState", {.float16MimiState = true}},
                                           HalfRole{"Every", {.float16Conditioning = true,
                                                              .float16Step = true,
                                                              .float16MimiState = true}}),
                         [](const ::testing::TestParamInfo<HalfRole>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::tool
