#include "platform/Channel.hpp"
#include "platform/Clock.hpp"
#include "platform/FirstOf.hpp"
#include "platform/MainQueue.hpp"
#include "platform/TaskPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

TEST(ManualMainQueue, RunsJobsInOrderIncludingJobsPostedByJobs) {
    ManualMainQueue q;
    std::vector<int> order;
    q.post([&] {
        order.push_back(1);
        q.post([&] { order.push_back(3); });
    });
    q.post([&] { order.push_back(2); });
    EXPECT_EQ(q.drain(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(q.isMainThread());
    std::thread([&] { EXPECT_FALSE(q.isMainThread()); }).join();
}

TEST(ThreadMainQueue, RunsOnItsOwnThreadInOrder) {
    ThreadMainQueue q;
    std::vector<int> order;
    std::atomic<bool> onMain{true};
    for (int i = 0; i < 100; ++i)
        q.post([&, i] {
            order.push_back(i);
            if (!q.isMainThread()) onMain = false;
        });
    q.sync();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(q.isMainThread());
}

TEST(TaskPool, ReturnsResultsAndExceptions) {
    TaskPool pool(2);
    auto a = pool.submit([] { return 21 * 2; });
    auto b = pool.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(a.get(), 42);
    EXPECT_THROW(b.get(), std::runtime_error);
    std::vector<std::future<int>> group;
    for (int i = 0; i < 10; ++i) group.push_back(pool.submit([i] { return i * i; }));
    auto results = joinAll(group);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(results[i], i * i);
}

TEST(Channel, CloseWakesWaitingReadersAfterDrain) {
    Channel<int> ch;
    ch.send(1);
    std::vector<std::optional<int>> got(3);
    std::thread reader([&] {
        for (auto& g : got) g = ch.receive();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ch.close();
    reader.join();
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], std::nullopt);
    EXPECT_EQ(got[2], std::nullopt);
    EXPECT_FALSE(ch.send(5));
}

TEST(Channel, ManyWaitingReadersAllWakeOnClose) {
    Channel<std::string> ch;
    std::atomic<int> ended{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (ch.receive()) {
            }
            ++ended;
        });
    ch.send("a");
    ch.close();
    for (auto& t : readers) t.join();
    EXPECT_EQ(ended, 4);
}

TEST(Channel, KeepNewestDropsOldest) {
    auto ch = Channel<int>::keepNewest(2);
    for (int i = 1; i <= 5; ++i) ch.send(i);
    EXPECT_EQ(ch.tryReceive(), 4);
    EXPECT_EQ(ch.tryReceive(), 5);
    EXPECT_EQ(ch.tryReceive(), std::nullopt);
}

TEST(Channel, ReceiveIsCancellable) {
    Channel<int> ch;
    std::stop_source source;
    std::atomic<bool> cancelled{false};
    std::thread reader([&] {
        try {
            ch.receive(source.get_token());
        } catch (const Cancelled&) {
            cancelled = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    source.request_stop();
    reader.join();
    EXPECT_TRUE(cancelled);
}

TEST(FirstOf, ResultBeforeTimeout) {
    VirtualClock clock;
    TaskPool pool(2);
    auto r = firstOf<int>(clock, seconds(5), [](std::stop_token) { return 7; }, {}, pool);
    EXPECT_EQ(r, 7);
}

TEST(FirstOf, TimeoutStopsTheOperation) {
    VirtualClock clock;
    TaskPool pool(2);
    std::atomic<bool> sawStop{false};
    std::thread advancer([&] {
        clock.waitForSleepers(1);
        clock.advance(seconds(5));
    });
    auto r = firstOf<int>(
        clock, seconds(5),
        [&](std::stop_token st) {
            try {
                clock.sleepFor(seconds(60), st);
            } catch (const Cancelled&) {
                sawStop = true;
                throw;
            }
            return 1;
        },
        {}, pool);
    advancer.join();
    EXPECT_EQ(r, std::nullopt);
    for (int i = 0; i < 500 && !sawStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(sawStop);
}

TEST(FirstOf, ErrorBeforeTimeoutIsRethrown) {
    VirtualClock clock;
    TaskPool pool(2);
    EXPECT_THROW(firstOf<int>(clock, seconds(5), [](std::stop_token) -> int { throw std::logic_error("x"); }, {}, pool),
                 std::logic_error);
}

TEST(FirstOf, OuterCancellationThrows) {
    VirtualClock clock;
    TaskPool pool(2);
    std::stop_source outer;
    std::thread canceller([&] {
        clock.waitForSleepers(1);
        outer.request_stop();
    });
    EXPECT_THROW(firstOf<int>(
                     clock, seconds(100),
                     [&](std::stop_token st) {
                         clock.sleepFor(seconds(60), st);
                         return 1;
                     },
                     outer.get_token(), pool),
                 Cancelled);
    canceller.join();
}
