#include "platform/Audio/PortAudioInput.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Audio/UdevSoundWatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <cstdlib>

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
