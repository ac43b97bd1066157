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
