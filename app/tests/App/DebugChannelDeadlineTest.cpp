#include "app/App/DebugCommandChannel.hpp"

#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace wendlow::test {

TEST(DebugCommandChannel, ATricklingPeerIsDroppedAtTheDeadlineAndTheNextOneIsServed) {
    TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root() / "run");
    std::filesystem::create_directories(env.root() / "run");
    const auto socket = *DebugCommandChannel::defaultSocket();
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    DebugCommandChannel channel(socket, [&](const std::string& c) {
        std::lock_guard lock(m);
        got.push_back(c);
        cv.notify_all();
    });
    // One byte every 200 ms, never a line feed: it would hold the channel for minutes.
    const int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::connect(slow, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; i < 60 && !stop; ++i) {
            if (::send(slow, "x", 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(DebugCommandChannel::send(socket, "hud:done"));
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(8), [&] {
            return std::find(got.begin(), got.end(), "hud:done") != got.end();
        })) << "the trickling peer still holds the channel";
    }
    stop = true;
    trickle.join();
    ::close(slow);
}

TEST(DebugCommandChannel, ASilentPeerIsDroppedAtTheDeadlineAndTheNextOneIsServed) {
    TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root() / "run");
    std::filesystem::create_directories(env.root() / "run");
    const auto socket = *DebugCommandChannel::defaultSocket();
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    DebugCommandChannel channel(socket, [&](const std::string& c) {
        std::lock_guard lock(m);
        got.push_back(c);
        cv.notify_all();
    });
    // Connected and never a byte: the wait for its first byte ends at the deadline too.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(DebugCommandChannel::send(socket, "hud:done"));
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(6), [&] {
            return std::find(got.begin(), got.end(), "hud:done") != got.end();
        })) << "the silent peer still holds the channel";
    }
    ::close(silent);
}

}  // namespace wendlow::test
