#include "speech/Diarizer/RTTM.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ostrel;

TEST(RTTM, ReadsSpeakerLinesAndSkipsTheRest) {
    const auto turns = RTTM::parse(
        "# header\n"
        "\n"
        "SPKR-INFO rec 1 <NA> <NA> <NA> unknown alice <NA> <NA>\n"
        "SPEAKER rec 1 1.500 2.250 <NA> <NA> alice <NA> <NA>\n"
        "SPEAKER\trec 1  4  0.5 <NA> <NA> bob\n");
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0], (DERSpeakerSegment{"alice", 1.5, 3.75}));
    EXPECT_EQ(turns[1], (DERSpeakerSegment{"bob", 4, 4.5}));
    EXPECT_EQ(RTTM::line("rec", turns[0]), "SPEAKER rec 1 1.500 2.250 <NA> <NA> alice <NA> <NA>");
    EXPECT_EQ(RTTM::parse(RTTM::line("rec", turns[1])), std::vector<DERSpeakerSegment>{turns[1]});
}

TEST(RTTM, RefusesShortLinesAndBadTimes) {
    for (const char* bad : {"SPEAKER rec 1 0.0 1.0 <NA> <NA>\n", "SPEAKER rec 1 x 1.0 <NA> <NA> a\n",
                            "SPEAKER rec 1 0.0 -1 <NA> <NA> a\n", "SPEAKER rec 1 nan 1 <NA> <NA> a\n",
                            "SPEAKER rec 1 1e400 1 <NA> <NA> a\n"}) {
        EXPECT_THROW(RTTM::parse(bad), std::invalid_argument) << bad;
    }
    EXPECT_THROW(RTTM::read("/nonexistent/file.rttm"), std::runtime_error);
}
