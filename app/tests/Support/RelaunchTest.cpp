#include "app/Support/Relaunch.hpp"

#include "platform/MainQueue.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

TEST(Relaunch, TerminatesOnTheMainQueueEvenWhenTheNewInstanceCannotRun) {
    auto queue = std::make_shared<platform::ManualMainQueue>();
    platform::MainQueue::install(queue);
    bool terminated = false;
    Relaunch::relaunch("/nonexistent/wendlow", [&] { terminated = true; });
    EXPECT_FALSE(terminated) << "termination waits for the main queue";
    queue->drain();
    EXPECT_TRUE(terminated);
    platform::MainQueue::install(nullptr);
}

TEST(Relaunch, ExecutableIsThisProgram) {
    EXPECT_EQ(Relaunch::executable().filename(), "wendlow_tests");
}
