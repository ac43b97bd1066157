#include "app/App/DebugCommandChannel.hpp"

#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace wendlow::test {

namespace {

// A debug channel on a private runtime folder, the commands it has served, and a peer of
// its own that connects and then says nothing unless the test makes it.
class DebugCommandChannelDeadline : public ::testing::Test {
protected:
    DebugCommandChannelDeadline() {
        env.set("XDG_RUNTIME_DIR", env.root() / "run");
        std::filesystem::create_directories(env.root() / "run");
        socket = *DebugCommandChannel::defaultSocket();
        channel = std::make_unique<DebugCommandChannel>(socket, [this](const std::string& c) {
            std::lock_guard lock(m);
            got.push_back(c);
            cv.notify_all();
        });
    }
    ~DebugCommandChannelDeadline() override {
        if (peer >= 0) ::close(peer);
    }

    void connectPeer() {
        peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    }

    // Sends "hud:done" from a second peer; true when the channel serves it within `limit`.
    bool servesTheNextPeerWithin(std::chrono::seconds limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!DebugCommandChannel::send(socket, "hud:done")) return false;
        std::unique_lock lock(m);
        return cv.wait_for(lock, limit, [&] { return std::find(got.begin(), got.end(), "hud:done") != got.end(); });
    }

    TestEnvironment env;
    std::filesystem::path socket;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    std::unique_ptr<DebugCommandChannel> channel;
    int peer = -1;
};

}  // namespace

TEST_F(DebugCommandChannelDeadline, ATricklingPeerIsDroppedAtTheDeadlineAndTheNextOneIsServed) {
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    // One byte every 200 ms, never a line feed: it would hold the channel for minutes.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; i < 60 && !stop; ++i) {
            if (::send(peer, "x", 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    EXPECT_TRUE(servesTheNextPeerWithin(std::chrono::seconds(8))) << "the trickling peer still holds the channel";
    stop = true;
    trickle.join();
}

TEST_F(DebugCommandChannelDeadline, ASilentPeerIsDroppedAtTheDeadlineAndTheNextOneIsServed) {
    // Connected and never a byte: the wait for its first byte ends at the deadline too.
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    EXPECT_TRUE(servesTheNextPeerWithin(std::chrono::seconds(6))) << "the silent peer still holds the channel";
}

}  // namespace wendlow::test
