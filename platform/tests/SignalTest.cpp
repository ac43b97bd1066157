#include "platform/NotificationCenter.hpp"
#include "platform/Signal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

TEST(Signal, DeliversOnTheMainQueueAfterEmitReturns) {
    ManualMainQueue q;
    Signal<int, std::string> sig(&q);
    std::vector<std::string> got;
    auto sub = sig.subscribe([&](int n, const std::string& s) { got.push_back(std::to_string(n) + s); });
    sig.emit(1, "a");
    EXPECT_TRUE(got.empty());
    q.drain();
    EXPECT_EQ(got, (std::vector<std::string>{"1a"}));
}

TEST(Signal, UnsubscribedBeforeDeliveryIsNotCalled) {
    ManualMainQueue q;
    Signal<int> sig(&q);
    int calls = 0;
    auto sub = sig.subscribe([&](int) { ++calls; });
    sig.emit(1);
    sub.reset();
    q.drain();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sig.subscriberCount(), 0u);
}

TEST(Observable, NotifiesOnlyOnRealChanges) {
    ManualMainQueue q;
    Observable<std::vector<float>> levels(std::vector<float>(3, 0.0f), &q);
    std::vector<std::vector<float>> seen;
    auto sub = levels.subscribe([&](const std::vector<float>& v) { seen.push_back(v); });
    EXPECT_FALSE(levels.set({0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(levels.set({0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(levels.set({0.0f, 1.0f}));
    q.drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].size(), 2u);
}

TEST(NotificationCenter, ObserversRunOnMainQueueWithTheirObject) {
    ManualMainQueue q;
    NotificationCenter center(&q);
    std::vector<std::string> log;
    auto a = center.addObserver("wendlow.pauseHotkey", [&](const Notification& n) {
        const bool* b = std::any_cast<bool>(&n.object);
        log.push_back(std::string("a:") + (b && *b ? "true" : "false"));
    });
    auto b = center.addObserver("wendlow.pauseHotkey", [&](const Notification&) { log.push_back("b"); });
    auto other = center.addObserver("wendlow.other", [&](const Notification&) { log.push_back("other"); });
    center.post("wendlow.pauseHotkey", true);
    EXPECT_TRUE(log.empty());
    q.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a:true", "b"}));
    b.reset();
    center.post("wendlow.pauseHotkey");
    q.drain();
    EXPECT_EQ(log.back(), "a:false");
    EXPECT_EQ(center.observerCount("wendlow.pauseHotkey"), 1u);
}

TEST(NotificationCenter, SubscriptionMayOutliveTheCentre) {
    ManualMainQueue q;
    Subscription sub;
    {
        NotificationCenter center(&q);
        sub = center.addObserver("x", [](const Notification&) {});
    }
    sub.reset();  // must not touch the destroyed centre
}

TEST(NotificationCenter, DeliversInOrderAddedToThoseObservingWhenPosted) {
    ManualMainQueue q;
    NotificationCenter center(&q);
    std::vector<std::string> log;
    center.post("wendlow.retryWarm");
    EXPECT_EQ(q.pending(), 0u) << "a name nobody observes posts nothing";
    Subscription second;
    auto first = center.addObserver("wendlow.retryWarm", [&](const Notification& n) {
        log.push_back("first:" + n.name);
        second.reset();  // removed before its turn: not called
    });
    second = center.addObserver("wendlow.retryWarm", [&](const Notification&) { log.push_back("second"); });
    auto third = center.addObserver("wendlow.retryWarm", [&](const Notification& n) {
        log.push_back(std::string("third:") + (n.object.has_value() ? "object" : "none"));
    });
    EXPECT_EQ(center.observerCount("wendlow.retryWarm"), 3u);
    center.post("wendlow.retryWarm");
    Subscription late = center.addObserver("wendlow.retryWarm", [&](const Notification&) { log.push_back("late"); });
    q.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"first:wendlow.retryWarm", "third:none"}))
        << "an observer added after the post does not get it";
    EXPECT_EQ(center.observerCount("wendlow.retryWarm"), 3u);
    first.reset();
    third.reset();
    late.reset();
    EXPECT_EQ(center.observerCount("wendlow.retryWarm"), 0u);
    EXPECT_EQ(center.observerCount("wendlow.unknown"), 0u);
    center.post("wendlow.retryWarm");
    EXPECT_EQ(q.pending(), 0u);
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenter, WithoutItsOwnQueueObserversRunOnTheSharedMainQueue) {
    auto q = std::make_shared<ManualMainQueue>();
    MainQueue::install(q);
    NotificationCenter center;
    std::string got;
    auto sub = center.addObserver("wendlow.showTab", [&](const Notification& n) {
        if (const auto* s = std::any_cast<std::string>(&n.object)) got = *s;
    });
    center.post("wendlow.showTab", std::string("dictionary"));
    EXPECT_EQ(got, "");
    EXPECT_EQ(q->drain(), 1);
    EXPECT_EQ(got, "dictionary");
    MainQueue::install(nullptr);
}
