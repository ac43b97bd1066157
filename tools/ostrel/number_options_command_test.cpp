#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <fstream>
#include <string>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

using ostrel::tool::testing::runCommand;

struct NumberCase {
    const char* args;     // after the command and its file
    const char* message;  // what the refusal must say
};

// Every number option refuses, before anything is loaded, a value it would otherwise have cast, clamped
// or taken: out of range, a fraction for a whole number, not finite, or with something left over.
class NumberOptions : public ::testing::Test {
protected:
    NumberOptions() {
        std::ofstream(tmp.path() / "audio.wav") << "";
        std::ofstream(tmp.path() / "terms.txt") << "grid\n";
    }
    std::string file(const std::string& name) const { return (tmp.path() / name).string(); }
    void expectRefused(const std::string& command, const NumberCase& c) const {
        const std::string args = command + " " + c.args;
        // A home of its own and a hub that answers nothing, so that an option taken by mistake cannot
        // reach a real model cache or the network.
        const std::string env = "env HOME=" + tmp.path().string() + " REGISTRY_URL=http://127.0.0.1:9 ";
        const auto r = runCommand(env + std::string(OSTREL_TOOL) + " " + args + " 2>&1");
        EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << args << "\n" << r.out;
    }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(NumberOptions, CtcDecodeAndSpotRefuseWhatTheyCannotUse) {
    for (const NumberCase& c : {
             NumberCase{"--beam 3000000000", "ostrel: --beam needs a whole number from 1 to 1000, not 3000000000"},
             NumberCase{"--beam 2.7", "ostrel: --beam needs a whole number from 1 to 1000, not 2.7"},
             NumberCase{"--beam 0", "ostrel: --beam needs a whole number from 1 to 1000, not 0"},
             NumberCase{"--beam -4", "ostrel: --beam needs a whole number from 1 to 1000, not -4"},
             NumberCase{"--beam ' 4'", "ostrel: --beam needs a whole number from 1 to 1000, not  4"},
             NumberCase{"--lm-weight nan", "ostrel: --lm-weight needs a finite number, not nan"},
             NumberCase{"--word-bonus inf", "ostrel: --word-bonus needs a finite number, not inf"},
             NumberCase{"--word-bonus 1e39", "ostrel: --word-bonus needs a finite number, not 1e39"},
         })
        expectRefused("ctc-decode " + file("audio.wav") + " --ctc-model-dir " + file("none"), c);
    expectRefused("spot " + file("audio.wav") + " --vocabulary " + file("terms.txt") + " --ctc-model-dir " + file("none"),
                  {"--min-score nan", "ostrel: --min-score needs a finite number, not nan"});
}

TEST_F(NumberOptions, SpeakEnginesRefuseWhatTheyCannotUse) {
    const std::string out = " -o " + file("out.wav");
    for (const NumberCase& c : {
             NumberCase{"--engine styletts2 --reference r.wav --alpha nan", "ostrel speak: --alpha needs a number from 0 to 1"},
             NumberCase{"--engine styletts2 --reference r.wav --seed 18446744073709551616",
                        "ostrel speak: --seed needs a whole number of at least 0"},
             NumberCase{"--engine kokoro --speed inf", "ostrel speak: --speed needs a positive number"},
             NumberCase{"--engine luxtts --reference r.wav --seed 99999999999999999999",
                        "ostrel speak: --seed needs a non-negative whole number"},
             NumberCase{"--engine neutts --temperature nan", "ostrel speak: --temperature needs a number"},
             NumberCase{"--engine neutts --top-k 2.5", "ostrel speak: --top-k needs a whole number of at least 1"},
             NumberCase{"--engine supertonic --speed inf", "ostrel speak: --speed needs a positive number"},
             NumberCase{"--engine supertonic --steps 2.5",
                        "ostrel speak: --steps needs a whole number from 0 to 2147483647"},
             NumberCase{"--engine kestril --seed 1.5", "ostrel speak: --seed needs a whole number of at least 0"},
         })
        expectRefused("speak hello" + out, c);
}

TEST_F(NumberOptions, OtherCommandsRefuseWhatTheyCannotUse) {
    expectRefused("tts-text hello", {"--max-chunk 2.7", "ostrel tts-text: --max-chunk needs a whole number from 1 to 2147483647"});
    expectRefused("tts-text hello",
                  {"--max-chunk 3000000000", "ostrel tts-text: --max-chunk needs a whole number from 1 to 2147483647"});
    expectRefused("vad " + file("audio.wav"), {"--min-speech nan", "ostrel: --min-speech needs a number, not 'nan'"});
    expectRefused("vad " + file("audio.wav"), {"--padding inf", "ostrel: --padding needs a number, not 'inf'"});
    expectRefused("vad " + file("audio.wav"), {"--max-speech nan", "ostrel: --max-speech needs a number, not 'nan'"});
    expectRefused("diarize " + file("audio.wav") + " --offline", {"--speakers 2.5", "--speakers needs a whole number of speakers, 1 or more"});
    expectRefused("der a.rttm b.rttm", {"--collar nan", "ostrel: --collar needs seconds, 0 or more"});
}

}  // namespace
