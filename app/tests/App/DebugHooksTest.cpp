#include "ControllerHarness.hpp"
#include "app/App/DebugCommandChannel.hpp"
#include "app/Support/Log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace wendlow::test {
namespace {

using Phase = AppState::Phase;
const std::string sample = DictationController::sampleText;

TEST(DebugHooks, PreviewNamesShowTheirPhases) {
    struct Case {
        const char* name;
        Phase phase;
    };
    const Case cases[] = {
        {"listening", Phase::listening(false)},
        {"locked", Phase::listening(true)},
        {"processing", Phase::processing()},
        {"done", Phase::done(sample)},
        {"audio", Phase::done(sample)},
        {"copy", Phase::copyOffer(sample, false)},
        {"copied", Phase::copyOffer(sample, true)},
        {"error", Phase::error("Can't type into a password field. Copied instead.")},
        {"notheard", Phase::notHeard(false)},
        {"silent", Phase::notHeard(true)},
        {"Done", Phase::idle()},
    };
    Harness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int presents = h.hud->presents;
        h.controller->preview(c.name);
        h.settle();
        EXPECT_EQ(h.phase(), c.phase);
        EXPECT_EQ(h.hud->presents, presents + (c.phase.is<Phase::Idle>() ? 0 : 1));
    }
    EXPECT_EQ(sample.size(), 83u);
}

TEST(DebugHooks, ListeningPreviewAnimatesUntilThePhaseChanges) {
    Harness h;
    h.controller->preview("locked");
    h.settle();
    EXPECT_EQ(h.state.bands.get(), std::vector<float>(10, 0.0f));
    h.advance(0.101);
    EXPECT_FLOAT_EQ(h.state.bands.get()[0], 0.1f);  // frame 2
    h.controller->preview("processing");
    h.settle();
    const auto frozen = h.state.bands.get();
    h.advance(1);
    EXPECT_EQ(h.state.bands.get(), frozen);
}

TEST(DebugHooks, AListeningPreviewAnimatesAtMostSixThousandFrames) {
    // Frame f shows the demo bands of 0.05 f seconds, one frame every 50 ms; frame 5,999 is the last.
    Harness h;
    h.controller->preview("listening");
    h.settle();
    h.advance(299.925, 0.025);  // between frames 5,998 and 5,999
    EXPECT_NEAR(h.state.bands.get()[0], 0.05 * 5998, 1e-3);
    h.advance(1.0, 0.025);
    EXPECT_NEAR(h.state.bands.get()[0], 0.05 * 5999, 1e-3);
    EXPECT_EQ(h.phase(), Phase::listening(false));
}

TEST(DebugHooks, ProcessingPreviewCancelsARunningPipeline) {
    Harness h;
    h.transcriber->ready = false;
    h.hold(1.0, take(1.0, 0.3f));
    ASSERT_TRUE(h.controller->pipelineRunning());
    h.controller->preview("processing");
    h.transcriber->ready = true;
    h.advance(1);
    EXPECT_EQ(h.transcriber->calls, 0);
    EXPECT_EQ(h.phase(), Phase::processing());
}

TEST(DebugHooks, SimulateListensForThreeSecondsThenRunsThePipeline) {
    Harness h;
    h.controller->simulate("/audio/take.wav");
    h.settle();
    EXPECT_EQ(h.phase(), Phase::listening(false));
    h.advance(2.95);
    EXPECT_EQ(h.phase(), Phase::listening(false));
    h.advance(0.06);
    EXPECT_EQ(h.transcriber->lastSamples, 32000u);
    ASSERT_EQ(h.inserter->inserted.size(), 1u);

    h.controller->putAway();
    h.controller->simulate("/audio/short.wav");  // 0.25 s: the heard test turns it away
    h.advance(3.01);
    EXPECT_EQ(h.phase(), Phase::notHeard(false));
}

TEST(DebugHooks, ASimulationRunsAllItsFramesEvenWhenTheTakeIsCancelled) {
    Harness h;
    h.controller->simulate("/audio/take.wav");
    h.advance(1.0);
    h.escape();
    ASSERT_EQ(h.phase(), Phase::idle());
    h.advance(1.0);
    EXPECT_NEAR(h.state.bands.get()[0], 2.0, 0.06);  // frame 40 of 60, 2 s in
    h.advance(1.1);
    EXPECT_EQ(h.phase(), Phase::idle());  // the take it ends with finds nothing listening
    EXPECT_EQ(h.transcriber->calls, 0);
}

TEST(DebugHooks, ASimulatedTakeCarriesTheFixedPeakIntoTheHeardTest) {
    // The debug line of a file too short to be heard names the take's peak: 0.5, whatever
    // the file holds (its samples are 0.2 here).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestEnvironment outer;
            outer.switchDebugLoggingOn();
            Harness h;
            h.controller->simulate("/audio/short.wav");
            h.advance(3.01);
            std::fflush(stderr);
            std::_Exit(h.phase() == Phase::notHeard(false) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "not heard: 0\\.25s peak=0\\.5\n");
}

TEST(DebugHooks, SimulateDoesNothingWhileBusyOrForAnUnreadableFile) {
    Harness h;
    h.controller->simulate("/audio/missing.wav");
    h.settle();
    EXPECT_EQ(h.phase(), Phase::idle());
    h.press();
    h.controller->simulate("/audio/take.wav");
    h.advance(3.1);
    EXPECT_EQ(h.transcriber->calls, 0);
}

TEST(DebugHooks, DictateCommandReadsTheFileOnlyInDebugMode) {
    Harness h;
    EXPECT_TRUE(routeDebugCommand(*h.controller, "dictate:/audio/take.wav", false));
    h.advance(3.1);
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_TRUE(routeDebugCommand(*h.controller, "dictate:/audio/take.wav", true));
    h.advance(3.1);
    EXPECT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_TRUE(routeDebugCommand(*h.controller, "hud:silent", false));
    EXPECT_EQ(h.phase(), Phase::notHeard(true));
    EXPECT_FALSE(routeDebugCommand(*h.controller, "tab:settings", true));
}

TEST(DebugCommandChannel, TakesCommandsFromThisUserThroughAPrivateSocket) {
    TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root() / "run");
    std::filesystem::create_directories(env.root() / "run");
    const auto socket = DebugCommandChannel::defaultSocket();
    ASSERT_TRUE(socket);
    EXPECT_EQ(*socket, env.root() / "run" / "wendlow" / "debug.sock");

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    {
        DebugCommandChannel channel(*socket, [&](const std::string& c) {
            std::lock_guard lock(m);
            got.push_back(c);
            cv.notify_all();
        });
        struct stat st {};
        ASSERT_EQ(::stat(socket->parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(socket->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);

        ASSERT_TRUE(DebugCommandChannel::send(*socket, "hud:done"));
        ASSERT_TRUE(DebugCommandChannel::send(*socket, "dictate:/tmp/a b.wav"));
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() == 2; }));
        EXPECT_EQ(got, (std::vector<std::string>{"hud:done", "dictate:/tmp/a b.wav"}));
    }
    EXPECT_FALSE(std::filesystem::exists(*socket));
    EXPECT_TRUE(DebugCommandChannel::accepts(::geteuid()));
    EXPECT_FALSE(DebugCommandChannel::accepts(::geteuid() + 1));
}

TEST(DebugCommandChannel, RefusesAFolderOthersCanEnter) {
    TestEnvironment env;
    const auto folder = env.root() / "open";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    EXPECT_THROW(DebugCommandChannel(folder / "debug.sock", [](const std::string&) {}), platform::Error);
    env.unset("XDG_RUNTIME_DIR");
    EXPECT_FALSE(DebugCommandChannel::defaultSocket());
}

TEST(DebugCommandChannel, AFileOrAnotherUsersSocketAtThePathIsLeftAloneAndRefused) {
    TestEnvironment env;
    const auto folder = env.root() / "private";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    const auto path = folder / "debug.sock";
    std::ofstream(path) << "notes";
    try {
        DebugCommandChannel channel(path, [](const std::string&) {});
        ADD_FAILURE() << "a channel replaced a file";
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()), "debug socket path is taken: " + path.string());
    }
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "notes");

    if (::geteuid() != 0) return;
    std::filesystem::remove(path);
    { DebugCommandChannel left(path, [](const std::string&) {}); }  // makes and removes its socket
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_THROW(DebugCommandChannel(path, [](const std::string&) {}), platform::Error);
    EXPECT_TRUE(std::filesystem::is_socket(path)) << "another user's socket is not removed";
}

TEST(DebugCommandChannel, ASenderStartedWithoutStandardInputStillDelivers) {
    // A start from a launcher may have no standard input: its socket then takes descriptor 0.
    TestEnvironment env;
    const auto folder = env.root() / "private";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    DebugCommandChannel channel(folder / "debug.sock", [&](const std::string& c) {
        std::lock_guard lock(m);
        got.push_back(c);
        cv.notify_all();
    });
    const int savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    ::close(0);
    const bool sent = DebugCommandChannel::send(folder / "debug.sock", "hud:done");
    ::dup2(savedInput, 0);
    ::close(savedInput);
    ASSERT_TRUE(sent);
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::string>{"hud:done"});
}

TEST(DebugCommandChannel, AChannelOpenedWithoutStandardInputGivesItsDescriptorsBack) {
    // Started without standard input, the channel's listening socket takes descriptor 0; once
    // the channel is gone nothing of it may stay open, or every restart of it leaks one.
    TestEnvironment env;
    const auto folder = env.root() / "private";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    const int savedInput = ::dup(0);  // -1 when the test runs with standard input closed already
    ::close(0);
    bool opened = false;
    try {
        DebugCommandChannel channel(folder / "debug.sock", [](const std::string&) {});
        opened = ::fcntl(0, F_GETFD) != -1;
    } catch (...) {
    }
    const bool stillOpen = ::fcntl(0, F_GETFD) != -1;
    if (stillOpen) ::close(0);
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    EXPECT_TRUE(opened);
    EXPECT_FALSE(stillOpen);
    EXPECT_FALSE(std::filesystem::exists(folder / "debug.sock"));
}

// A channel in a private folder of its own, and the commands it has served so far.
struct DebugHooksTestChannel {
    explicit DebugHooksTestChannel(const std::filesystem::path& folder)
        : socket(folder / "debug.sock"), channel((prepare(folder), socket), [this](const std::string& c) {
              std::lock_guard lock(m);
              got.push_back(c);
              cv.notify_all();
          }) {}
    static void prepare(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }
    // Waits until `command` has been served; returns everything served by then.
    std::vector<std::string> servedUpTo(const std::string& command) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return std::find(got.begin(), got.end(), command) != got.end(); });
        return got;
    }

    std::filesystem::path socket;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    DebugCommandChannel channel;
};

TEST(DebugCommandChannel, ASocketLeftByAnEarlierRunOfThisUserIsReplaced) {
    // An earlier run that ended without closing its channel leaves its socket behind; the
    // next start takes the path over and serves commands there.
    TestEnvironment env;
    const auto folder = env.root() / "private";
    DebugHooksTestChannel::prepare(folder);
    const auto path = folder / "debug.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::is_socket(path));
    EXPECT_FALSE(DebugCommandChannel::send(path, "hud:done")) << "nobody listens on a left socket";

    DebugHooksTestChannel c(folder);
    ASSERT_TRUE(DebugCommandChannel::send(c.socket, "hud:done"));
    EXPECT_EQ(c.servedUpTo("hud:done"), std::vector<std::string>{"hud:done"});
}

TEST(DebugCommandChannel, AFolderThatCannotBeMadeOrAPathTooLongIsAnError) {
    TestEnvironment env;
    std::ofstream(env.root() / "plain") << "a file, not a folder";
    try {
        DebugCommandChannel channel(env.root() / "plain" / "wendlow" / "debug.sock", [](const std::string&) {});
        ADD_FAILURE() << "a channel opened under a file";
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()), "debug folder: " + std::string(std::strerror(ENOTDIR)));
    }
    const auto folder = env.root() / "private";
    DebugHooksTestChannel::prepare(folder);
    const auto tooLong = folder / std::string(sizeof(sockaddr_un{}.sun_path), 's');
    try {
        DebugCommandChannel channel(tooLong, [](const std::string&) {});
        ADD_FAILURE() << "a channel opened on a path longer than a socket address";
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()), "debug socket path too long: " + tooLong.string());
    }
    // Sending there, or where no channel is, fails without throwing.
    EXPECT_FALSE(DebugCommandChannel::send(tooLong, "hud:done"));
    EXPECT_FALSE(DebugCommandChannel::send(folder / "none.sock", "hud:done"));
}

TEST(DebugCommandChannel, AConnectionAcceptedAsDescriptorZeroIsServed) {
    // A channel started without standard input accepts its next connection as descriptor 0:
    // that is a connection like any other.
    TestEnvironment env;
    DebugHooksTestChannel c(env.root() / "private");
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GT(peer, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, c.socket.c_str(), sizeof a.sun_path - 1);
    const int savedInput = ::dup(0);  // -1 when the test runs with standard input closed already
    ::close(0);
    const bool connected = ::connect(peer, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    const std::string line = "hud:done\n";
    const bool sent = connected && ::send(peer, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
    const auto served = c.servedUpTo("hud:done");
    // The channel closes the connection once served; only then is descriptor 0 free again.
    pollfd p{peer, POLLIN, 0};
    char byte = 0;
    const bool closed = ::poll(&p, 1, 2000) == 1 && ::read(peer, &byte, 1) == 0;
    ::close(peer);
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(served, std::vector<std::string>{"hud:done"});
    EXPECT_TRUE(closed) << "the served connection is closed";
}

TEST(DebugCommandChannel, TakesOneLineUpToTheLongestCommandAndDropsLongerOnesWhole) {
    TestEnvironment env;
    DebugHooksTestChannel c(env.root() / "private");
    const std::string longest(4096, 'x');  // the longest command
    const std::string tooLong(5000, 'y');
    for (const std::string& command : {std::string("hud:done\r"), std::string(), std::string("\r"), longest, tooLong,
                                       longest + "y", std::string("hud:copy")}) {
        // The channel may close on a line too long for it before it has read it all: that send
        // fails, and the sender goes on.
        const bool sent = DebugCommandChannel::send(c.socket, command);
        if (command.size() <= longest.size()) {
            ASSERT_TRUE(sent) << command.size();
        }
    }
    // The line feed and a carriage return before it end the command; empty lines are no commands.
    EXPECT_EQ(c.servedUpTo("hud:copy"), (std::vector<std::string>{"hud:done", longest, "hud:copy"}));
}

TEST(DebugCommandChannel, ASendToAChannelThatClosesUnreadFailsAndTheSenderLivesOn) {
    // A peer that takes the connection and closes it without reading: the line does not fit in
    // the socket's buffer, so the writer meets a closed pipe. That is a failed send; it must not
    // end the sending process with SIGPIPE.
    TestEnvironment env;
    const auto path = env.root() / "closes.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread closer([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer >= 0) ::close(peer);
    });
    const bool sent = DebugCommandChannel::send(path, "hud:" + std::string(8 << 20, 'x'));
    closer.join();
    ::close(listener);
    EXPECT_FALSE(sent);
}

TEST(DebugCommandChannel, ACommandFromAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    TestEnvironment env;
    DebugHooksTestChannel c(env.root() / "private");
    bool switched = false;
    // Credentials are per thread for the kernel: this thread alone becomes "nobody" (the
    // path is still looked up as root, so only the peer check can turn it away). The channel
    // may close the refused connection before the line is written, so that send may fail.
    std::thread other([&] {
        if (::syscall(SYS_setresuid, -1, 65534, -1) != 0) return;
        ::syscall(SYS_setfsuid, 0);
        switched = true;
        (void)DebugCommandChannel::send(c.socket, "hud:done");
    });
    other.join();
    ASSERT_TRUE(switched);
    ASSERT_TRUE(DebugCommandChannel::send(c.socket, "hud:copy"));
    EXPECT_EQ(c.servedUpTo("hud:copy"), std::vector<std::string>{"hud:copy"});
    EXPECT_EQ(c.channel.refused(), 1);
}

}  // namespace
}  // namespace wendlow::test
