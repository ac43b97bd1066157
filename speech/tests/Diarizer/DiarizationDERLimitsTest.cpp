#include "speech/Diarizer/DiarizationDER.hpp"
#include "speech/Diarizer/RTTM.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ostrel;

TEST(DiarizationDERLimits, MoreSpeakersThanTheCapAreRefusedAtOnceAndTheCapItselfIsScored) {
    auto labels = [](std::size_t n, const std::string& prefix) {
        std::vector<DERSpeakerSegment> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back({prefix + std::to_string(i), static_cast<double>(i % 50), static_cast<double>(i % 50) + 1});
        return out;
    };
    const auto few = labels(2, "r");
    for (const bool onReference : {true, false}) {
        const auto many = labels(DiarizationDER::maxSpeakers + 1, onReference ? "r" : "h");
        try {
            DiarizationDER::compute(onReference ? many : few, onReference ? few : many, 0.5, 0);
            ADD_FAILURE() << "scored " << many.size() << " speakers";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("the ") + (onReference ? "reference" : "hypothesis") +
                                                 " names 1001 speakers; DER is computed for at most 1000 speakers "
                                                 "per side");
        }
    }
    const auto atCap = labels(DiarizationDER::maxSpeakers, "h");
    const auto r = DiarizationDER::compute(few, atCap, 0.5, 0);
    EXPECT_EQ(r.mapping.size(), 2u);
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
