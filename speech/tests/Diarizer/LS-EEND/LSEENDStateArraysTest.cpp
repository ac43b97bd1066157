// Every recurrent array of the LS-EEND step is written back in place by each step: the
// stand-in adds one to each counting state, so after n steps each of their elements is n
// (an output left unbound would keep its array at zero and the model would rerun its first
// step forever).

#include <gtest/gtest.h>

#include "Diarizer/support/ScriptedLSEEND.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDModel.hpp"

using namespace ostrel;
using platform::ml::testing::TempFolder;

TEST(LSEENDStateArrays, EachStepAdvancesAllTheCountingStates) {
    TempFolder tmp;
    LSEENDModel model(ostrel::testing::writeScriptedLSEEND(tmp / "Step.mlmodelc"), ComputeUnits::cpuOnly);
    const auto& m = model.metadata();
    LSEENDInput input(m);
    const std::vector<float> mel(static_cast<std::size_t>(m.melFrames() * m.nMels), 0.0f);
    const std::vector<float> mask(static_cast<std::size_t>(m.chunkSize), 1.0f);
    for (int step = 1; step <= 3; ++step) {
        input.loadInputs(mel, mask);
        input.warmupFrames = 0;
        model.predict(input);
        const auto& s = input.state();
        const std::pair<const char*, std::shared_ptr<platform::ml::MultiArray>> arrays[] = {
            {"enc_kv", s.encRetKv},         {"enc_scale", s.encRetScale}, {"enc_conv_cache", s.encConvCache},
            {"dec_kv", s.decRetKv},         {"dec_scale", s.decRetScale},
        };
        for (const auto& [name, array] : arrays) {
            ASSERT_TRUE(array) << name;
            ASSERT_GT(array->count(), 0) << name;
            for (std::int64_t i = 0; i < array->count(); i += std::max<std::int64_t>(1, array->count() / 7))
                EXPECT_EQ((*array)[i], static_cast<double>(step)) << name << " element " << i << " after step " << step;
            EXPECT_EQ((*array)[array->count() - 1], static_cast<double>(step)) << name << " last element, step " << step;
        }
    }
}
