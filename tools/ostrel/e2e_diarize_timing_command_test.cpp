#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include "Diarizer/support/ScriptedLSEEND.hpp"
#include "Diarizer/support/ScriptedSortformer.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

// The turns the end-to-end engines print fall where the voices are: the LS-EEND stand-in lags
// its output by the model's declared delay, as the real model does, so a turn printed early or
// late by those frames shows here.

namespace {

using ostrel::testing::kHighTone;
using ostrel::testing::kLowTone;
using ostrel::testing::toneAudio;

class DiarizeTurnTimesCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeScriptedLSEEND(tmp / "LSEEND.mlmodelc");
        // Low voice 1-3 s, high voice 4-6 s, in 7 s.
        ostrel::tool::testing::writeWav(tmp / "two voices.wav",
                                        toneAudio({{1, 0}, {2, kLowTone}, {1, 0}, {2, kHighTone}, {1, 0}}), false);
    }
    std::string quotedPath(const std::string& name) const { return "'" + (tmp / name).string() + "'"; }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(DiarizeTurnTimesCommand, LSEENDTurnsStartAndEndWithTheVoices) {
    for (const std::string mode : {"", " --stream"}) {
        const auto r = ostrel::tool::testing::runTool("diarize " + quotedPath("two voices.wav") + " --engine ls-eend" + mode +
                                                          " --model " + quotedPath("LSEEND.mlmodelc"),
                                                      " 2>/dev/null");
        ASSERT_EQ(r.status, 0) << mode << r.out;
        EXPECT_EQ(r.out, "1.000\t3.000\tspeaker 0\n4.000\t6.000\tspeaker 1\n") << mode;
    }
}
