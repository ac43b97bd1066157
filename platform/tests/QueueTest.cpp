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

#include "platform/SerialQueue.hpp"

#include <pthread.h>

TEST(SerialQueue, RunsBlocksInOrderOnOneNamedThread) {
    std::vector<int> order;
    std::string threadName;
    std::thread::id first;
    bool sameThread = true;
    {
        SerialQueue q("wendlow.queueinput");
        EXPECT_EQ(q.label(), "wendlow.queueinput");
        EXPECT_FALSE(q.isCurrent());
        for (int i = 0; i < 50; ++i)
            q.async([&, i] {
                if (i == 0) first = std::this_thread::get_id();
                else if (std::this_thread::get_id() != first) sameThread = false;
                order.push_back(i);
            });
        const int answer = q.sync([&] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            threadName = name;
            return static_cast<int>(order.size());
        });
        EXPECT_EQ(answer, 50) << "sync waits for everything queued before it";
        // A block that syncs onto its own queue runs at once instead of waiting for itself.
        EXPECT_EQ(q.sync([&] { return q.sync([&] { return q.isCurrent() ? 7 : 0; }); }), 7);
        // Blocks queued before the queue is destroyed still run.
        for (int i = 50; i < 60; ++i)
            q.async([&, i] {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                order.push_back(i);
            });
    }
    EXPECT_EQ(threadName, "wendlow.queuein") << "thread names hold 15 bytes";
    ASSERT_EQ(order.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(sameThread);
    SerialQueue shortName("wendlow.history");
    EXPECT_EQ(shortName.sync([] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    }),
              "wendlow.history");
    EXPECT_THROW(shortName.sync([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(TaskPool, RunsJobsSideBySideAndFinishesQueuedWorkWhenDestroyed) {
    EXPECT_EQ(TaskPool(0).size(), 1u);
    EXPECT_EQ(TaskPool(3).size(), 3u);
    EXPECT_GE(TaskPool::defaultThreadCount(), 2u);
    EXPECT_GE(TaskPool::defaultThreadCount(), std::thread::hardware_concurrency());
    EXPECT_EQ(TaskPool().size(), TaskPool::defaultThreadCount());
    EXPECT_GE(TaskPool::shared().size(), 8u);
    EXPECT_GE(TaskPool::shared().size(), TaskPool::defaultThreadCount());
    EXPECT_EQ(&TaskPool::shared(), &TaskPool::shared());

    // Three jobs that each wait for the others can only finish on three workers at once.
    {
        TaskPool pool(3);
        std::atomic<int> arrived{0};
        std::vector<std::future<bool>> all;
        for (int i = 0; i < 3; ++i)
            all.push_back(pool.submit([&] {
                ++arrived;
                for (int k = 0; k < 2000 && arrived < 3; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return arrived == 3;
            }));
        for (auto& f : all) EXPECT_TRUE(f.get());
    }
    // One worker runs its jobs in submission order, and the queue is emptied before the pool ends.
    std::vector<int> order;
    {
        TaskPool one(1);
        for (int i = 0; i < 20; ++i)
            (void)one.submit([&order, i] {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                order.push_back(i);
            });
    }
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(ManualMainQueue, DispatchRunsAtOnceOnlyOnTheMainThread) {
    ManualMainQueue q;
    std::vector<std::string> log;
    q.dispatch([&] { log.push_back("inline"); });
    EXPECT_EQ(log, std::vector<std::string>{"inline"});
    EXPECT_EQ(q.pending(), 0u);
    std::thread([&] { q.dispatch([&] { log.push_back("posted"); }); }).join();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(q.pending(), 1u);
    EXPECT_EQ(q.drain(), 1);
    EXPECT_EQ(log.back(), "posted");
    EXPECT_EQ(q.drain(), 0);
}

TEST(ManualMainQueue, DrainWaitingWaitsForAJobFromAnotherThread) {
    ManualMainQueue q;
    EXPECT_EQ(q.drainWaiting(std::chrono::milliseconds(1)), 0);
    int ran = 0;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q.post([&] {
            ++ran;
            q.post([&] { ++ran; });
        });
    });
    EXPECT_EQ(q.drainWaiting(std::chrono::milliseconds(5000)), 2);
    poster.join();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(q.pending(), 0u);
}

TEST(ThreadMainQueue, SharedQueueIsTheInstalledOneAndAThreadQueueUntilThen) {
    auto manual = std::make_shared<ManualMainQueue>();
    MainQueue::install(manual);
    EXPECT_EQ(&MainQueue::shared(), manual.get());
    int ran = 0;
    MainQueue::shared().post([&] { ++ran; });
    EXPECT_EQ(manual->drain(), 1);
    MainQueue::install(nullptr);
    MainQueue& fresh = MainQueue::shared();
    EXPECT_NE(&fresh, manual.get());
    EXPECT_EQ(&MainQueue::shared(), &fresh);
    ASSERT_NE(dynamic_cast<ThreadMainQueue*>(&fresh), nullptr);
    EXPECT_FALSE(fresh.isMainThread());
    dynamic_cast<ThreadMainQueue&>(fresh).sync();

    // A job on the queue's own thread may sync and dispatch without waiting for itself; jobs
    // still queued when the queue ends run before its thread stops.
    std::vector<int> order;
    {
        ThreadMainQueue q;
        q.post([&] {
            q.sync();
            q.dispatch([&] { order.push_back(0); });
        });
        for (int i = 1; i <= 20; ++i)
            q.post([&, i] {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                order.push_back(i);
            });
    }
    ASSERT_EQ(order.size(), 21u);
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(order[i], i);
}
