// Paraformer keeps the first 512 frames (30.72 s) and SenseVoice the first 1,800 (18 s): a longer
// file is transcribed in part, and the command says so on standard error.
#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include "ASR/Paraformer/support/TinyParaformer.hpp"
#include "ASR/SenseVoice/support/TinySenseVoice.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

using ostrel::tool::testing::runCommand;
using ostrel::tool::testing::writeFloatWav;

}  // namespace

TEST(OfflineTruncation, ALongFileIsTranscribedInPartAndTheCommandSaysSo) {
    platform::ml::testing::TempFolder tmp;
    ostrel::testing::TinyParaformerOptions paraformer;
    paraformer.script = {3, 4};
    ostrel::testing::writeTinyParaformerModelSet(tmp / "paraformer", "fp16", paraformer);
    ostrel::testing::writeTinySenseVoiceModelSet(tmp / "sensevoice", "int8");
    struct Case {
        const char* engine;
        std::vector<float> audio;
        const char* said;
    };
    const std::vector<Case> cases{
        {"paraformer", ostrel::testing::weightedFrames(std::vector<float>(600, 0.0f)), "truncating to 512"},
        {"sensevoice", ostrel::testing::framesOfIds(std::vector<int>(2000, 0)), "truncating 2000 \u2192 1800 frames"}};
    for (const auto& c : cases) {
        for (const bool longFile : {false, true}) {
            SCOPED_TRACE(std::string(c.engine) + (longFile ? ", long file" : ", short file"));
            const std::vector<float> audio(c.audio.begin(),
                                           longFile ? c.audio.end() : c.audio.begin() + static_cast<long>(c.audio.size() / 4));
            writeFloatWav(tmp / "speech.wav", audio);
            const auto r = runCommand(std::string(OSTREL_TOOL) + " transcribe " + (tmp / "speech.wav").string() +
                                      " --engine " + c.engine + " --model-dir " + (tmp / c.engine).string() +
                                      " 2>&1 >/dev/null");
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.find(c.said) != std::string::npos, longFile) << "standard error: " << r.out;
        }
    }
}
