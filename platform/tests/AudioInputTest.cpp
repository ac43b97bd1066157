#include "platform/Audio/PortAudioInput.hpp"
#include "platform/Audio/PortAudioOutput.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Audio/UdevSoundWatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace platform;

namespace {

struct Captured {
    std::vector<std::size_t> frames;
    std::vector<float> firstChannel;
    CaptureFormat format;
};

AudioInput::BufferHandler collect(Captured& c) {
    return [&c](const CaptureBuffer& b) {
        c.frames.push_back(b.frames);
        c.format = b.format;
        for (std::size_t i = 0; i < b.frames; ++i) c.firstChannel.push_back(b.at(i, 0));
    };
}

void addMicrophones(ScriptedAudioInput& input) {
    input.setDevices({ScriptedAudioInput::makeDevice("builtin", "Built-in Microphone", 48000, 1, true),
                      ScriptedAudioInput::makeDevice("usb", "USB Headset", 44100, 2),
                      ScriptedAudioInput::makeDevice("speaker", "Speakers", 48000, 0)},
                     "usb");
}

}  // namespace

TEST(AudioDeviceKey, IsStableAndTellsDevicesApart) {
    EXPECT_EQ(audioDeviceKey("ALSA:USB Mic"), audioDeviceKey(std::string("ALSA:") + "USB Mic"));
    EXPECT_NE(audioDeviceKey("ALSA:USB Mic"), audioDeviceKey("ALSA:USB Mic#2"));
    EXPECT_NE(audioDeviceKey("a"), 0u);
    EXPECT_EQ(audioDeviceKey(""), 0u);
}

TEST(ScriptedAudioInput, ListsOnlyInputDevicesAndResolvesTheDefault) {
    ScriptedAudioInput input;
    addMicrophones(input);
    auto devices = input.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].uid, "builtin");
    EXPECT_TRUE(devices[0].builtIn);
    EXPECT_EQ(devices[1].uid, "usb");
    EXPECT_EQ(input.defaultDevice()->uid, "usb");
    EXPECT_EQ(input.deviceFormat(std::nullopt), (CaptureFormat{44100, 2}));
    EXPECT_EQ(input.deviceFormat(std::string("builtin")), (CaptureFormat{48000, 1}));
    EXPECT_EQ(input.deviceFormat(std::string("gone")), std::nullopt);
}

TEST(ScriptedAudioInput, DeliversTheFedSamplesInBuffersOfTheOpenedSize) {
    ScriptedAudioInput input;
    addMicrophones(input);
    Captured c;
    const auto format = input.start({std::string("builtin"), 0, 0, 512}, collect(c));
    EXPECT_EQ(format, (CaptureFormat{48000, 1}));
    std::vector<float> samples(1300);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
    EXPECT_EQ(input.feed(samples), 1300u);
    EXPECT_EQ(c.frames, (std::vector<std::size_t>{512, 512, 276}));
    EXPECT_EQ(c.firstChannel, samples);
    EXPECT_EQ(input.runningDevice(), std::string("builtin"));

    // Interleaved stereo at a requested rate; the platform may pick its own buffer size.
    input.stop();
    input.setDeliveredFrames(4800);
    Captured stereo;
    EXPECT_EQ(input.start({std::string("usb"), 16000, 2, 512}, collect(stereo)), (CaptureFormat{16000, 2}));
    std::vector<float> frames(2 * 5000);
    for (std::size_t i = 0; i < 5000; ++i) frames[2 * i] = 1.0f, frames[2 * i + 1] = -1.0f;
    EXPECT_EQ(input.feed(frames), 5000u);
    EXPECT_EQ(stereo.frames, (std::vector<std::size_t>{4800, 200}));
    EXPECT_EQ(stereo.firstChannel, std::vector<float>(5000, 1.0f));
}

TEST(ScriptedAudioInput, NothingIsDeliveredWhenStoppedAndStopIsSafeTwice) {
    ScriptedAudioInput input;
    addMicrophones(input);
    Captured c;
    EXPECT_EQ(input.feed(std::vector<float>(10, 0.5f)), 0u);
    input.start({}, collect(c));
    input.stop();
    input.stop();
    EXPECT_EQ(input.feed(std::vector<float>(10, 0.5f)), 0u);
    EXPECT_TRUE(c.frames.empty());
    EXPECT_EQ(input.stopCount(), 1);
    EXPECT_FALSE(input.isRunning());
}

TEST(ScriptedAudioInput, ScriptedStartFailuresAreUsedUpByTheStartsTheyMatch) {
    ScriptedAudioInput input;
    addMicrophones(input);
    input.scriptStartFailure({std::string("usb"), AudioInputFailure::startFailed, -10851});
    input.scriptStartFailure({std::nullopt, AudioInputFailure::openFailed, -50});
    Captured c;
    // The built-in microphone is not the failing device: the catch-all failure applies.
    try {
        input.start({std::string("builtin")}, collect(c));
        FAIL();
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::openFailed);
        EXPECT_EQ(e.status(), -50);
    }
    // The default device is "usb".
    try {
        input.start({}, collect(c));
        FAIL();
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::startFailed);
        EXPECT_EQ(e.status(), -10851);
        EXPECT_STREQ(e.what(), "The audio input couldn't start (status -10851).");
    }
    EXPECT_NO_THROW(input.start({}, collect(c)));
    EXPECT_EQ(input.startRequests().size(), 3u);
    EXPECT_THROW(input.start({}, collect(c)), AudioInputError);  // already running
}

TEST(ScriptedAudioInput, UnknownDevicesAndAnEmptyMachineFailClearly) {
    ScriptedAudioInput input;
    addMicrophones(input);
    try {
        input.start({std::string("unplugged")}, [](const CaptureBuffer&) {});
        FAIL();
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::deviceNotFound);
        EXPECT_STREQ(e.what(), "The audio input device \"unplugged\" is not connected.");
    }
    ScriptedAudioInput empty;
    try {
        empty.start({}, [](const CaptureBuffer&) {});
        FAIL();
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::noDevice);
        EXPECT_STREQ(e.what(), "No audio input device is available.");
    }
    EXPECT_TRUE(empty.devices().empty());
    EXPECT_EQ(empty.defaultDevice(), std::nullopt);
}

TEST(ScriptedAudioInput, ADeviceThatGoesAwayEndsTheStreamAndReportsIt) {
    ScriptedAudioInput input;
    addMicrophones(input);
    int configurationChanges = 0;
    input.setConfigurationChangeHandler([&] { ++configurationChanges; });
    Captured c;
    int interrupted = 0;
    input.start({std::string("builtin")}, collect(c), [&] { ++interrupted; });
    input.feed(std::vector<float>(100, 0.25f));
    input.removeDevice("usb");  // not the running one
    EXPECT_EQ(interrupted, 0);
    EXPECT_TRUE(input.isRunning());
    input.removeDevice("builtin");
    EXPECT_EQ(interrupted, 1);
    EXPECT_FALSE(input.isRunning());
    EXPECT_EQ(input.feed(std::vector<float>(100, 0.25f)), 0u);
    EXPECT_EQ(c.firstChannel.size(), 100u);  // what came before stays with the caller
    EXPECT_EQ(configurationChanges, 2);
    input.addDevice(ScriptedAudioInput::makeDevice("new", "New Mic"));
    EXPECT_EQ(configurationChanges, 3);
}

TEST(PortAudioInput, OnAMachineWithoutASoundDeviceListsNothingAndFailsToStartClearly) {
    setenv("JACK_NO_START_SERVER", "1", 1);
    PortAudioInput input;
    if (!input.devices().empty())
        GTEST_SKIP() << "this machine has a sound input device; the no-device path needs one without";
    EXPECT_EQ(input.defaultDevice(), std::nullopt);
    EXPECT_EQ(input.deviceFormat(std::nullopt), std::nullopt);
    bool called = false;
    for (const std::optional<std::string>& uid : {std::optional<std::string>(), std::optional<std::string>("ALSA:USB Mic")}) {
        try {
            input.start({uid}, [&](const CaptureBuffer&) { called = true; });
            FAIL() << "expected noDevice";
        } catch (const AudioInputError& e) {
            EXPECT_EQ(e.errorCase(), AudioInputFailure::noDevice);
            EXPECT_STREQ(e.what(), "No audio input device is available.");
        }
        EXPECT_FALSE(input.isRunning());
    }
    input.stop();
    EXPECT_FALSE(called);
}

// Plugging or pulling a microphone reaches the configuration handler through the watcher,
// so recovery and the device list follow while the application runs.
TEST(PortAudioInput, DeviceChangesFromTheWatcherReachTheConfigurationHandler) {
    setenv("JACK_NO_START_SERVER", "1", 1);
    auto watcher = std::make_shared<ManualDeviceWatcher>();
    {
        PortAudioInput input(watcher);
        EXPECT_FALSE(watcher->watching()) << "nothing watches before anyone listens";
        std::atomic<int> changes{0};
        std::vector<AudioDevice> seen;
        input.setConfigurationChangeHandler([&] {
            ++changes;
            seen = input.devices();  // the handler may read the list again (no lock is held)
        });
        EXPECT_TRUE(watcher->watching());
        EXPECT_TRUE(watcher->fire());
        EXPECT_TRUE(watcher->fire());
        EXPECT_EQ(changes.load(), 2);
        EXPECT_EQ(seen, input.devices());
        // A new handler replaces the old one without a second watch; no handler: no calls.
        int later = 0;
        input.setConfigurationChangeHandler([&] { ++later; });
        watcher->fire();
        EXPECT_EQ(later, 1);
        EXPECT_EQ(changes.load(), 2);
        input.setConfigurationChangeHandler({});
        watcher->fire();
        EXPECT_EQ(later, 1);
        EXPECT_EQ(watcher->starts(), 1);
    }
    EXPECT_FALSE(watcher->watching()) << "the input stops its watcher when it goes";
    EXPECT_FALSE(watcher->fire());
}

// The watching loop behind the udev watcher, fed through a pipe: a burst of events is one
// call, a later event another, and stop() ends the thread (also from inside the handler).
TEST(UdevSoundWatcher, ABurstOfEventsIsOneCallAndStopEndsTheWatch) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto watcher = UdevSoundWatcher::overDescriptor(fds[0], 0);
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    watcher->start([&] {
        std::lock_guard lock(mutex);
        ++calls;
        changed.notify_all();
    });
    const auto waitForCalls = [&](int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls >= n; });
    };
    ASSERT_EQ(::write(fds[1], "add add change", 14), 14);  // one plug: card, PCM device, control
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_EQ(::write(fds[1], "remove", 6), 6);
    ASSERT_TRUE(waitForCalls(2));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(calls, 2);
    }
    watcher->stop();
    watcher->stop();  // twice is fine

    // A handler that stops its own watcher does not wait for itself.
    int again[2];
    ASSERT_EQ(::pipe(again), 0);
    auto selfStopping = UdevSoundWatcher::overDescriptor(again[0], 0);
    std::atomic<bool> stopped{false};
    selfStopping->start([&] {
        selfStopping->stop();
        stopped = true;
    });
    ASSERT_EQ(::write(again[1], "x", 1), 1);
    for (int i = 0; i < 500 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stopped.load());
    ::close(fds[1]);
    ::close(again[1]);
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 2);
}

// The real watcher opens udev's monitor where there is one and stops at once either way.
TEST(UdevSoundWatcher, StartsAndStopsCleanly) {
    UdevSoundWatcher watcher(50);
    std::atomic<int> calls{0};
    for (int round = 0; round < 3; ++round) {
        watcher.start([&] { ++calls; });
        watcher.stop();
    }
    watcher.start([&] { ++calls; });
    if (!watcher.isAvailable()) GTEST_SKIP() << "no udev monitor on this machine";
    watcher.stop();
    EXPECT_EQ(calls.load(), 0) << "no device changed";
}

// A JACK program killed while it held the lock of JACK's shared folder leaves every later JACK
// client waiting for ever, PortAudio's start-up among them. The test runs in a process of its
// own with a private /dev/shm (nothing of the machine's JACK state is touched) where a fifo
// nobody writes to stands in for the lock: opening it waits as the lock does. The start-up is
// bounded, says what is wrong and where, later calls fail at once, and playback gives up too.
TEST(PortAudioInput, DISABLED_StaleJackLockInAPrivateSharedMemoryFolder) {
    auto say = [](const std::string& line) {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("wendlow-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=1777") != 0) {
        say(std::string("unavailable ") + std::strerror(errno));
        return;
    }
    const std::string folder = "/dev/shm/jack_db-" + std::to_string(::getuid());
    mkdir(folder.c_str(), 0700);
    mkfifo((folder + "/DB_CONFIG").c_str(), 0600);
    setenv("JACK_NO_START_SERVER", "1", 1);
    unsetenv("PULSE_SERVER");
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
    };
    PortAudioInput input(nullptr, std::chrono::milliseconds(400));
    for (const char* attempt : {"first", "again"}) {
        const auto began = std::chrono::steady_clock::now();
        try {
            input.start({}, [](const CaptureBuffer&) {});
            say(std::string(attempt) + " started");
        } catch (const AudioInputError& e) {
            say(std::string(attempt) + " " + since(began) + " " +
                std::to_string(static_cast<int>(e.errorCase())) + " " + e.what());
        }
    }
    const auto listed = std::chrono::steady_clock::now();
    const auto devices = input.devices().size();
    say("devices " + since(listed) + " " + std::to_string(devices));
    const auto played = std::chrono::steady_clock::now();
    auto playback = PortAudioOutput(std::chrono::milliseconds(400)).play(std::vector<float>(160, 0.0f), 16000, {});
    say("play " + since(played) + " " + (playback ? "playing" : "none"));
    // The lock goes (its holder's fifo is opened, removed and closed): the stuck start-up comes
    // back, and a later start finds PortAudio working again.
    const int writer = open((folder + "/DB_CONFIG").c_str(), O_WRONLY);
    unlink((folder + "/DB_CONFIG").c_str());
    close(writer);
    const auto freed = std::chrono::steady_clock::now();
    std::string outcome = "still";
    while (outcome == "still" && std::chrono::steady_clock::now() - freed < std::chrono::seconds(10)) {
        try {
            input.start({}, [](const CaptureBuffer&) {});
            input.stop();
            outcome = "started";
        } catch (const AudioInputError& e) {
            if (e.errorCase() != AudioInputFailure::soundSystemFailed) outcome = "failed:" + std::string(e.what());
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    say("freed " + outcome);
}

TEST(PortAudioInput, AStaleJackLockBoundsTheStartAndSaysWhatIsWrong) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl("/proc/self/exe", "platform_tests", "--gtest_also_run_disabled_tests",
              "--gtest_filter=PortAudioInput.DISABLED_StaleJackLockInAPrivateSharedMemoryFolder", "--gtest_brief=1",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // Waits on the child with a generous bound: on a start-up that hangs it never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    ASSERT_TRUE(ended) << "PortAudio's start-up hung on the lock:\n" << text;
    // A container without the right to make a mount namespace cannot hold the case.
    if (text.starts_with("unavailable")) GTEST_SKIP() << "no private /dev/shm for the test: " << text;
    std::map<std::string, std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        const auto space = line.find(' ');
        if (space != std::string::npos) lines[line.substr(0, space)] = line.substr(space + 1);
        at = end + 1;
    }
    auto field = [&](const std::string& key, int index) {
        std::string rest = lines[key];
        for (int i = 0; i < index; ++i) rest = rest.substr(std::min(rest.find(' '), rest.size() - 1) + 1);
        return rest.substr(0, rest.find(' '));
    };
    const std::string folder = "/dev/shm/jack_db-" + std::to_string(::getuid());
    ASSERT_TRUE(lines.count("first")) << text;
    EXPECT_EQ(field("first", 1), std::to_string(static_cast<int>(AudioInputFailure::soundSystemFailed))) << text;
    EXPECT_GE(std::stoi(field("first", 0)), 400) << "the start gave up before its bound";
    EXPECT_NE(lines["first"].find("did not start within 400 ms"), std::string::npos) << text;
    EXPECT_NE(lines["first"].find("JACK"), std::string::npos) << text;
    EXPECT_NE(lines["first"].find("remove " + folder), std::string::npos) << text;
    // While that start-up is stuck, nothing waits on the lock again: later calls fail at once.
    EXPECT_EQ(field("again", 1), field("first", 1)) << text;
    EXPECT_EQ(lines["again"].substr(lines["again"].find(' ', lines["again"].find(' ') + 1)),
              lines["first"].substr(lines["first"].find(' ', lines["first"].find(' ') + 1)));
    EXPECT_LT(std::stoi(field("again", 0)), 400) << text;
    EXPECT_EQ(lines["devices"], "0 0") << text;
    EXPECT_EQ(field("play", 1), "none") << text;
    EXPECT_LT(std::stoi(field("play", 0)), 400) << text;
    // Without the lock PortAudio starts again: a start then opens a device or finds none.
    EXPECT_TRUE(lines["freed"] == "started" || lines["freed"] == "failed:No audio input device is available.") << text;
}

// What PortAudio lists is the machine's own microphone only when it is the hardware of a card
// that is not plugged in or looped back.
TEST(PortAudioInput, OnlyTheHardwareOfTheMachinesOwnCardLooksBuiltIn) {
    struct Case {
        const char* hostApi;
        const char* name;
        bool builtIn;
    };
    for (const Case& c : {Case{"ALSA", "HDA Intel PCH: ALC3246 Analog (hw:0,0)", true},
                          Case{"ALSA", "sof-hda-dsp: - (hw:1,6)", true},
                          Case{"ALSA", "Loopback: PCM (hw:2,0)", false},
                          Case{"ALSA", "USB Audio Device: - (hw:3,0)", false},
                          Case{"ALSA", "Jabra: usb-audio (hw:3,0)", false},
                          Case{"ALSA", "HDA Intel PCH: HDMI 0 (hw:0,3)", false},
                          Case{"ALSA", "Bluetooth Headset (hw:4,0)", false},
                          Case{"ALSA", "BT Mic (hw:4,0)", false},
                          Case{"ALSA", "default", false},
                          Case{"ALSA", "pulse", false},
                          Case{"JACK Audio Connection Kit", "system (hw:0,0)", false}}) {
        EXPECT_EQ(portAudioLooksBuiltIn(c.hostApi, c.name), c.builtIn) << c.hostApi << " / " << c.name;
    }
}

// A stream started without a buffer handler runs and hands its samples to no one.
TEST(ScriptedAudioInput, AStreamWithoutABufferHandlerDeliversToNoOne) {
    ScriptedAudioInput input;
    addMicrophones(input);
    input.start({std::string("builtin")}, {});
    EXPECT_TRUE(input.isRunning());
    EXPECT_EQ(input.feed(std::vector<float>(100, 0.25f)), 0u);
    input.stop();
}

// Playback on a machine with no output device gives no playback at all, not a silent one that
// never finishes.
TEST(PortAudioOutput, OnAMachineWithoutAnOutputDeviceGivesNoPlayback) {
    setenv("JACK_NO_START_SERVER", "1", 1);
    if (!PortAudioInput().devices().empty())
        GTEST_SKIP() << "this machine has sound devices; the no-device path needs one without";
    bool finished = false;
    EXPECT_EQ(PortAudioOutput().play(std::vector<float>(1600, 0.1f), 16000, [&] { finished = true; }), nullptr);
    EXPECT_FALSE(finished);
}
