#include "speech/Diarizer/DiarizationDER.hpp"
#include "speech/Diarizer/RTTM.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ostrel;

// Thousands of labels are scored when each overlaps only a few others; a group of overlapping
// speakers beyond the cap is refused at once, on either side.
TEST(DiarizationDERLimits, OnlySpeakersThatOverlapAreMappedAndAGroupBeyondTheCapIsRefused) {
    auto turns = [](std::size_t n, const std::string& prefix, double length) {
        std::vector<DERSpeakerSegment> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), double(i), double(i) + length});
        return out;
    };
    // 4000 reference and 4000 hypothesis speakers, each pair alone in its second.
    const auto many = DiarizationDER::compute(turns(4000, "r", 1), turns(4000, "h", 1), 0.5, 0);
    EXPECT_EQ(many.mapping.size(), 4000u);
    EXPECT_EQ(many.mapping.at("h3999"), "r3999");
    EXPECT_EQ(many.der, 0.0);
    EXPECT_EQ(many.totalRefSpeech, 4000.0);
    // Hypothesis turns half a second longer: each overlaps two reference speakers, all 80 form
    // one group, and each is mapped to the one it shares most with.
    const auto chain = DiarizationDER::compute(turns(40, "r", 1), turns(40, "h", 1.5), 0.5, 0);
    EXPECT_EQ(chain.mapping.size(), 40u);
    EXPECT_EQ(chain.mapping.at("h7"), "r7");
    EXPECT_DOUBLE_EQ(chain.falseAlarm, 20.0);  // two speak for one half second of each turn
    EXPECT_DOUBLE_EQ(chain.confusion, 0.0);

    const std::vector<DERSpeakerSegment> one{{"long", 0, 1001}};
    const auto crowd = turns(DiarizationDER::maxOverlappingSpeakers + 1, "c", 1);
    for (const bool crowdIsReference : {true, false}) {
        try {
            DiarizationDER::compute(crowdIsReference ? crowd : one, crowdIsReference ? one : crowd, 0.5, 0);
            ADD_FAILURE() << "mapped a group of " << crowd.size() << " speakers";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), crowdIsReference ? "1 hypothesis and 1001 reference speakers overlap one "
                                                                "another; DER maps at most 1000 such speakers per side"
                                                              : "1001 hypothesis and 1 reference speakers overlap one "
                                                                "another; DER maps at most 1000 such speakers per side");
        }
    }
}

TEST(DiarizationDERLimits, RttmTimesAreDecimalSecondsOnly) {
    for (const std::string bad : {"0x10", "0X1p4", "1e", "+inf", "nan", "1,5"}) {
        const std::string text = "SPEAKER f 1 " + bad + " 1 <NA> <NA> A <NA> <NA>\n";
        try {
            RTTM::parseRecordings(text);
            ADD_FAILURE() << bad << " was read as a time";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "line 1: bad time \"" + bad + "\"");
        }
    }
    const auto ok = RTTM::parseRecordings("SPEAKER f 1 1.5e1 0.25 <NA> <NA> A <NA> <NA>\n");
    ASSERT_EQ(ok.size(), 1u);
}
