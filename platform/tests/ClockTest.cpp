#include "platform/Clock.hpp"
#include "platform/Error.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;

TEST(VirtualClock, SleeperWakesOnlyWhenDeadlinePassed) {
    VirtualClock clock;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock.sleepFor(seconds(2));
        woke = true;
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(seconds(1.999));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.advance(milliseconds(1));
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(VirtualClock, CancellingASleepThrowsCancelled) {
    VirtualClock clock;
    std::stop_source source;
    std::atomic<bool> cancelled{false};
    std::thread sleeper([&] {
        try {
            clock.sleepFor(seconds(100), source.get_token());
        } catch (const Cancelled&) {
            cancelled = true;
        }
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    source.request_stop();
    sleeper.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST(VirtualClock, AlreadyStoppedTokenThrowsAtOnce) {
    VirtualClock clock;
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(clock.sleepFor(seconds(1), source.get_token()), Cancelled);
}

TEST(VirtualClock, TimersFireInDeadlineOrderAndSeeTheirOwnTime) {
    VirtualClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, double>> fired;
    clock.schedule(seconds(3), [&] { fired.emplace_back(3, toSeconds(clock.now() - start)); });
    clock.schedule(seconds(1), [&] { fired.emplace_back(1, toSeconds(clock.now() - start)); });
    auto cancelled = clock.schedule(seconds(2), [&] { fired.emplace_back(2, 0); });
    cancelled.cancel();
    clock.advance(seconds(10));
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(1, 1.0));
    EXPECT_EQ(fired[1], std::make_pair(3, 3.0));
    EXPECT_DOUBLE_EQ(toSeconds(clock.now() - start), 10.0);
}

TEST(VirtualClock, TimerScheduledFromACallbackFiresInTheSameAdvance) {
    VirtualClock clock;
    int count = 0;
    clock.schedule(seconds(1), [&] {
        ++count;
        clock.schedule(seconds(1), [&] { ++count; });
    });
    clock.advance(seconds(2));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(VirtualClock, TimerPendingUntilFired) {
    VirtualClock clock;
    auto t = clock.schedule(seconds(1), [] {});
    EXPECT_TRUE(t.pending());
    clock.advance(seconds(1));
    EXPECT_FALSE(t.pending());
    Timer none;
    EXPECT_FALSE(none.pending());
    none.cancel();  // harmless
}

TEST(SteadyClock, CancelWakesASleeperPromptly) {
    SteadyClock clock;
    std::stop_source source;
    auto begin = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source.request_stop();
    });
    EXPECT_THROW(clock.sleepFor(seconds(30), source.get_token()), Cancelled);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(SteadyClock, TimerRunsAndCancelledTimerDoesNot) {
    SteadyClock clock;
    std::atomic<int> ran{0};
    std::atomic<bool> second{false};
    auto t2 = clock.schedule(milliseconds(5), [&] { second = true; });
    t2.cancel();
    clock.schedule(milliseconds(1), [&] { ran++; });
    for (int i = 0; i < 500 && ran == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(second);
}

TEST(VirtualClock, TimersDueTogetherFireInTheOrderScheduledAndAZeroDelayFiresOnTheNextAdvance) {
    VirtualClock clock;
    std::vector<int> fired;
    for (int i = 0; i < 5; ++i) clock.schedule(seconds(1), [&, i] { fired.push_back(i); });
    auto now = clock.schedule(Duration::zero(), [&] { fired.push_back(-1); });
    EXPECT_TRUE(now.pending());
    EXPECT_EQ(clock.pendingTimers(), 6);
    clock.advance(Duration::zero());
    EXPECT_EQ(fired, std::vector<int>{-1});
    EXPECT_FALSE(now.pending());
    clock.advance(milliseconds(999));
    EXPECT_EQ(fired.size(), 1u);
    clock.advance(milliseconds(1));
    EXPECT_EQ(fired, (std::vector<int>{-1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(VirtualClock, ACancelledTimerIsNoLongerPendingAndACallbackMayCancelALaterOne) {
    VirtualClock clock;
    int later = 0;
    auto second = clock.schedule(seconds(2), [&] { ++later; });
    auto third = clock.schedule(seconds(3), [&] { ++later; });
    clock.schedule(seconds(1), [&] { second.cancel(); });
    EXPECT_EQ(clock.pendingTimers(), 3);
    third.cancel();
    EXPECT_EQ(clock.pendingTimers(), 2);
    EXPECT_FALSE(third.pending());
    clock.advance(seconds(5));
    EXPECT_EQ(later, 0);
    EXPECT_FALSE(second.pending());
    // A timer fires once, however far time moves afterwards.
    int once = 0;
    clock.schedule(seconds(1), [&] { ++once; });
    clock.advance(seconds(1));
    clock.advance(seconds(1));
    EXPECT_EQ(once, 1);
}

TEST(VirtualClock, SleepsOfNoTimeReturnAndWaitingForSleepersGivesUp) {
    VirtualClock clock;
    clock.sleepFor(Duration::zero());
    EXPECT_FALSE(clock.waitForSleepers(1, std::chrono::milliseconds(10)));
    EXPECT_TRUE(clock.waitForSleepers(0, std::chrono::milliseconds(10)));
    std::atomic<int> woke{0};
    std::thread a([&] {
        clock.sleepFor(seconds(1));
        ++woke;
    });
    std::thread b([&] {
        clock.sleepFor(seconds(3));
        ++woke;
    });
    ASSERT_TRUE(clock.waitForSleepers(2));
    EXPECT_EQ(clock.sleepers(), 2);
    clock.advance(seconds(2));
    a.join();
    EXPECT_EQ(woke, 1);
    EXPECT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(clock.sleepers(), 1);
    clock.advance(seconds(1));
    b.join();
    EXPECT_EQ(woke, 2);
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST(Clock, DurationsConvertBothWays) {
    EXPECT_EQ(seconds(1.5), std::chrono::milliseconds(1500));
    EXPECT_EQ(milliseconds(2.5), std::chrono::microseconds(2500));
    EXPECT_DOUBLE_EQ(toSeconds(std::chrono::milliseconds(250)), 0.25);
    EXPECT_DOUBLE_EQ(toMilliseconds(std::chrono::microseconds(1500)), 1.5);
    EXPECT_EQ(Clock::steady(), Clock::steady());
    ASSERT_NE(dynamic_cast<SteadyClock*>(Clock::steady().get()), nullptr);
}

TEST(SteadyClock, SleepsTheirTimeAndAnEarlierTimerOvertakesALaterOne) {
    SteadyClock clock;
    const auto before = clock.now();
    clock.sleepFor(milliseconds(15));
    EXPECT_GE(clock.now() - before, milliseconds(15));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(clock.sleepFor(seconds(30), stopped.get_token()), Cancelled);

    std::mutex m;
    std::vector<int> order;
    std::atomic<bool> earlyDone{false};
    auto late = clock.schedule(seconds(30), [&] {
        std::lock_guard lock(m);
        order.push_back(30);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the timer thread now waits for the late one
    const auto scheduled = clock.now();
    TimePoint ranAt{};
    clock.schedule(milliseconds(20), [&] {
        ranAt = clock.now();
        std::lock_guard lock(m);
        order.push_back(20);
        earlyDone = true;
    });
    for (int i = 0; i < 2500 && !earlyDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(earlyDone) << "the earlier timer waited behind the later one";
    EXPECT_GE(ranAt - scheduled, milliseconds(20)) << "a timer never fires before its time";
    EXPECT_TRUE(late.pending());
    late.cancel();
    std::lock_guard lock(m);
    EXPECT_EQ(order, std::vector<int>{20});
}
