#include "app/UI/QtMainQueue.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <thread>
#include <vector>

using namespace wendlow;

TEST(QtMainQueue, RunsPostedJobsInOrderOnTheEventLoop) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QtMainQueue queue;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) queue.post([&, i] { order.push_back(i); });
        queue.post([&] { QCoreApplication::quit(); });
    });
    QTimer::singleShot(5000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    worker.join();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(queue.isMainThread());
}
