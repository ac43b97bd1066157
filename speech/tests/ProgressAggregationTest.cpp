#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {
struct Recorder {
    std::vector<DownloadProgress> seen;
    DownloadProgressHandler handler() {
        return [this](const DownloadProgress& p) { seen.push_back(p); };
    }
};
}  // namespace

TEST(ConcurrentProgress, SumsInFlightBytesAndNeverGoesBackwards) {
    Recorder r;
    ConcurrentProgress progress(ProgressReporter{r.handler(), 1.0}, 300, 3);
    auto first = progress.liveBytesCallback(0);
    auto second = progress.liveBytesCallback(1);
    first(100, -1);
    progress.fileCompleted(0, 100);
    second(50, -1);
    ASSERT_FALSE(r.seen.empty());
    EXPECT_DOUBLE_EQ(r.seen.back().fractionCompleted, 0.5);
    EXPECT_EQ(r.seen.back().phase, DownloadPhase::downloading(1, 3));
    second(0, -1);  // the transfer restarted from zero after a retry
    EXPECT_DOUBLE_EQ(r.seen.back().fractionCompleted, 0.5);
    for (std::size_t i = 1; i < r.seen.size(); ++i)
        EXPECT_GE(r.seen[i].fractionCompleted, r.seen[i - 1].fractionCompleted);
}

TEST(ConcurrentProgress, WithoutSizesReportsGoByFiles) {
    Recorder r;
    ConcurrentProgress progress(ProgressReporter{r.handler(), 1.0}, 0, 4);
    auto live = progress.liveBytesCallback(0);
    live(10, -1);
    EXPECT_TRUE(r.seen.empty()) << "live bytes mean nothing without sizes";
    progress.fileCompleted(0, 0);
    EXPECT_DOUBLE_EQ(r.seen.back().fractionCompleted, 0.25);
}

TEST(ProgressReporter, FractionRuleAndWeight) {
    EXPECT_EQ(ProgressReporter::fraction(0, 0, 0, 0), 1.0);
    EXPECT_EQ(ProgressReporter::fraction(500, 0, 100, 1), 1.0);
    EXPECT_EQ(ProgressReporter::fraction(0, 1, 0, 4), 0.25);
    Recorder r;
    ProgressReporter reporter{r.handler(), 0.5};
    reporter.reportDownload(2, 2, 10, 10);
    EXPECT_DOUBLE_EQ(r.seen.back().fractionCompleted, 0.5);
    auto live = reporter.liveBytesCallback(100, 400, 1, 3);
    live(100, -1);
    EXPECT_DOUBLE_EQ(r.seen.back().fractionCompleted, 0.25);
    EXPECT_EQ(r.seen.back().phase, DownloadPhase::downloading(1, 3));
    // Bytes decide the share also when no file count is known.
    reporter.liveBytesCallback(0, 400, 0, 0)(100, -1);
    EXPECT_DOUBLE_EQ(r.seen.back().fractionCompleted, 0.125);
    EXPECT_FALSE(ProgressReporter{}.liveBytesCallback(0, 1, 0, 1));
}

TEST(ConcurrentProgress, ATotalOfOneByteStillCountsLiveBytes) {
    Recorder r;
    ConcurrentProgress progress(ProgressReporter{r.handler(), 1.0}, 1, 1);
    progress.liveBytesCallback(0)(1, -1);
    ASSERT_FALSE(r.seen.empty()) << "the only byte of the download was not reported";
    EXPECT_DOUBLE_EQ(r.seen.back().fractionCompleted, 1.0);
    EXPECT_EQ(r.seen.back().phase, DownloadPhase::downloading(0, 1));
    Recorder whole;
    ProgressReporter{whole.handler(), 0.5}.liveBytesCallback(0, 1, 0, 1)(1, -1);
    ASSERT_FALSE(whole.seen.empty());
    EXPECT_DOUBLE_EQ(whole.seen.back().fractionCompleted, 0.5);
}
