// Waiting for an accessibility bus that answers late, and giving up on one that never does.

#include "app/Support/Permissions.hpp"
#include "platform/Accessibility/MemoryAccessibility.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace wendlow {
namespace {

using namespace std::chrono_literals;

// A bus that answers from its `answersAt`-th question on.
struct LateBus : platform::MemoryAccessibility {
    int asked = 0;
    int answersAt = 3;
    bool isTrusted() override { return ++asked >= answersAt; }
};

TEST(AccessibilityWait, AsksAgainUntilTheBusAnswersOrPatienceRunsOut) {
    LateBus late;
    EXPECT_TRUE(Permissions::awaitAccessibility(late, 500ms, 5ms));
    EXPECT_EQ(late.asked, 3);

    LateBus never;
    never.answersAt = 1 << 30;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Permissions::awaitAccessibility(never, 60ms, 10ms));
    EXPECT_GE(never.asked, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "bounded by its patience";

    LateBus ready;
    ready.answersAt = 1;
    EXPECT_TRUE(Permissions::awaitAccessibility(ready, 0ms, 10ms));
    EXPECT_EQ(ready.asked, 1);
}

}  // namespace
}  // namespace wendlow
