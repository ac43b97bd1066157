#include <gtest/gtest.h>

#include "speech/ASR/Shared/PunctuationCommitLayer.hpp"

namespace ostrel {
namespace {

class CommitLayer : public ::testing::Test {
protected:
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<PunctuationCommitLayer> layer(bool commitOnTimeout = true) {
        auto l = PunctuationCommitLayer::make(1.0, {U'.', U'?'}, commitOnTimeout, clock);
        l->setUpdateCallback([this](const CommitLayerUpdate& u) { updates.push_back(u); });
        return l;
    }
    std::vector<CommitLayerUpdate> updates;
};

TEST_F(CommitLayer, CommitsUpToTheLastMark) {
    auto l = layer();
    auto u = l->processPartialText("hello world. how are");
    EXPECT_EQ(u.committedText, "hello world. ");
    EXPECT_EQ(u.ghostText, "how are");
    EXPECT_EQ(u.totalText, "hello world. how are");
    EXPECT_EQ(u.lastCommitReason, CommitReason::punctuation(U'.'));
    u = l->processPartialText("fine?");
    EXPECT_EQ(u.committedText, "hello world. fine? ");
    EXPECT_EQ(u.ghostText, "");
    EXPECT_EQ(updates.size(), 2u);
    // After a commit at a mark the timer is not running.
    clock->advance(platform::seconds(5));
    EXPECT_EQ(updates.size(), 2u);
}

TEST_F(CommitLayer, EndOfUtteranceAndManualCommitTakeTheGhost) {
    auto l = layer();
    l->processPartialText("two. marks. here");
    EXPECT_EQ(l->committedText(), "two. marks. ");
    auto u = l->processEOU();
    EXPECT_EQ(u.committedText, "two. marks. here");
    EXPECT_EQ(u.totalText, "two. marks. here");
    EXPECT_EQ(u.lastCommitReason, CommitReason::endOfUtterance());
    const auto before = updates.size();
    u = l->processEOU();  // nothing to commit: still delivered
    EXPECT_EQ(updates.size(), before + 1);
    EXPECT_EQ(u.committedText, "two. marks. here");
    l->processPartialText("next");
    u = l->manualCommit();
    EXPECT_EQ(u.committedText, "two. marks. here next");  // one space added
    EXPECT_EQ(u.lastCommitReason, CommitReason::manual());
    l->reset();
    EXPECT_EQ(updates.back().totalText, "");
}

TEST_F(CommitLayer, DebounceCommitsAfterSilenceOnly) {
    auto l = layer();
    l->processPartialText("tentative");
    clock->advance(platform::seconds(0.6));
    l->processPartialText("tentative words");  // restarts the interval
    clock->advance(platform::seconds(0.6));
    EXPECT_EQ(l->committedText(), "");
    clock->advance(platform::seconds(0.5));
    EXPECT_EQ(l->committedText(), "tentative words");
    EXPECT_EQ(updates.back().lastCommitReason, CommitReason::debounceTimeout());
    auto off = layer(false);
    off->processPartialText("stays");
    clock->advance(platform::seconds(2));
    EXPECT_EQ(off->ghostText(), "stays");
}

}  // namespace
}  // namespace ostrel
