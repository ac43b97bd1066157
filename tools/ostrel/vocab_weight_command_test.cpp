// A vocabulary weight past what a 32-bit float holds is refused with the field named, instead
// of turning into infinity ("weight inf") and boosting without bound.
#include <gtest/gtest.h>

#include <fstream>

#include "command_test_support.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

using ostrel::tool::testing::runTool;

}  // namespace

TEST(VocabularyWeights, AWeightBeyondAFloatIsRefusedAndAnOrdinaryOneKept) {
    platform::ml::testing::TempFolder tmp;
    struct Case {
        const char* weight;
        bool accepted;
        const char* printed;
    };
    for (const Case c : {Case{"1e308", false, ""}, Case{"-1e39", false, ""}, Case{"6", true, "data weight 6\n"},
                         Case{"3.4e38", true, "data weight 3.4e+38\n"}}) {
        const auto file = tmp / "terms.json";
        std::ofstream(file, std::ios::trunc) << R"({"terms": [{"text": "data", "weight": )" << c.weight << "}]}";
        const auto r = runTool("vocab " + file.string());
        if (c.accepted) {
            EXPECT_EQ(r.status, 0) << c.weight << ": " << r.out;
            EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.weight << ": " << r.out;
        } else {
            EXPECT_NE(r.status, 0) << c.weight << ": " << r.out;
            EXPECT_NE(r.out.find("\"terms[0].weight\" must be a finite number within the 32-bit float range"),
                      std::string::npos)
                << c.weight << ": " << r.out;
            EXPECT_EQ(r.out.find("weight inf"), std::string::npos) << r.out;
        }
    }
}
