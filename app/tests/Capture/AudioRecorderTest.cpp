#include "AllocationCounter.hpp"
#include "app/App/AppState.hpp"
#include "app/Capture/AudioRecorder.hpp"
#include "app/Capture/InputDevices.hpp"
#include "app/Capture/LevelFeed.hpp"
#include "app/Capture/QueueInput.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace wendlow;
using platform::AudioInputFailure;
using platform::ScriptedAudioInput;

namespace {

// Interleaved tone: `amplitude` sine on every channel.
std::vector<float> tone(double rate, int channels, double seconds, float amplitude, double freq = 440) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> v(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                amplitude * static_cast<float>(std::sin(2 * M_PI * freq * double(f) / rate));
    return v;
}

std::vector<float> constant(std::size_t samples, float value) { return std::vector<float>(samples, value); }

// A microphone that can also hand over a buffer without sample data.
class RecorderTestDatalessInput : public ScriptedAudioInput {
public:
    platform::CaptureFormat start(const platform::AudioStartRequest& request, BufferHandler onBuffer,
                                  Handler onInterrupted) override {
        handler_ = onBuffer;
        return ScriptedAudioInput::start(request, std::move(onBuffer), std::move(onInterrupted));
    }
    void deliverWithoutSamples(std::size_t frames) {
        handler_(platform::CaptureBuffer{nullptr, frames, runningFormat()});
    }

private:
    BufferHandler handler_;
};

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() {
        input->setDevices({ScriptedAudioInput::makeDevice("builtin", "MacBook Microphone", 48000, 1, true),
                           ScriptedAudioInput::makeDevice("usb", "USB Mic", 44100, 2)},
                          "usb");
    }

    std::unique_ptr<AudioRecorder> makeRecorder() {
        AudioRecorder::Backends b;
        b.input = input;
        b.clock = clock;
        b.mainQueue = &main;
        b.background = [](std::function<void()> job) { job(); };
        auto r = std::make_unique<AudioRecorder>(std::move(b));
        r->onLevel = [this](float v) { levels.push_back(v); };
        r->onBands = [this](const std::vector<float>& b) { bands.push_back(b); };
        r->onInterrupted = [this] { ++interruptions; };
        return r;
    }

    void prefer(const std::optional<std::string>& uid) {
        if (uid) platform::Defaults::standard().set(Prefs::Key::inputDeviceUID, *uid);
        else platform::Defaults::standard().remove(Prefs::Key::inputDeviceUID);
    }

    test::TestEnvironment env;
    std::shared_ptr<ScriptedAudioInput> input = std::make_shared<ScriptedAudioInput>();
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::ManualMainQueue main;
    std::vector<float> levels;
    std::vector<std::vector<float>> bands;
    int interruptions = 0;
};

}  // namespace

TEST_F(RecorderTest, A48kHzInputBecomesA16kHzMonoTakeWithItsPeak) {
    auto recorder = makeRecorder();
    recorder->start();
    ASSERT_EQ(input->runningFormat(), (platform::CaptureFormat{48000, 1}));
    auto audio = tone(48000, 1, 1.0, 0.5f);
    audio[1234] = -0.75f;  // the peak counts absolute values
    input->feed(audio);
    auto take = recorder->stop();
    EXPECT_FALSE(recorder->isRunning());
    EXPECT_NEAR(double(take.samples.size()), 16000.0, 40.0);
    EXPECT_FLOAT_EQ(take.peak, 0.75f);
    // Still the 440 Hz tone: count rising zero crossings over the middle second's worth.
    int crossings = 0;
    for (std::size_t i = 1001; i < 15001; ++i)
        if (take.samples[i - 1] < 0 && take.samples[i] >= 0) ++crossings;
    EXPECT_NEAR(crossings, 440 * 14000 / 16000, 3);
    // A stop when idle gives nothing.
    EXPECT_EQ(recorder->stop(), AudioRecorder::Recording{});
}

// Level, peak and bands come from the mix of the channels, as the take does: a stereo source
// that carries the voice on one channel only is heard whichever channel it is.
TEST_F(RecorderTest, StereoDevicesAreMixedToMonoAndLevelPeakAndBandsComeFromTheMix) {
    struct Case {
        const char* name;
        float left, right;  // amplitudes of the same tone on each channel
        float peak;
    };
    const Case cases[] = {{"voice on the left only", 0.5f, 0.0f, 0.25f},
                          {"voice on the right only", 0.0f, 0.5f, 0.25f},
                          {"the same on both", 0.25f, 0.25f, 0.25f},
                          {"opposite phases cancel", 0.5f, -0.5f, 0.0f}};
    prefer("usb");
    std::vector<std::vector<float>> levelsOf, bandsOf;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        levels.clear();
        bands.clear();
        auto recorder = makeRecorder();
        recorder->start();
        ASSERT_EQ(input->runningDevice(), std::string("usb"));
        const auto one = tone(44100, 1, 0.5, 1.0f);
        std::vector<float> audio(one.size() * 2);
        for (std::size_t f = 0; f < one.size(); ++f) {
            audio[2 * f] = c.left * one[f];
            audio[2 * f + 1] = c.right * one[f];
        }
        input->feed(audio);
        auto take = recorder->stop();
        EXPECT_NEAR(double(take.samples.size()), 8000.0, 40.0);
        EXPECT_NEAR(take.peak, c.peak, 1e-4f);
        ASSERT_FALSE(levels.empty());
        ASSERT_FALSE(bands.empty());
        const float loudest = *std::max_element(levels.begin(), levels.end());
        const float widest = *std::max_element(bands.back().begin(), bands.back().end());
        if (c.peak > 0) {
            EXPECT_GT(loudest, 0.5f);
            EXPECT_GT(widest, 0.1f);
        } else {
            EXPECT_EQ(loudest, 0.0f);
            EXPECT_EQ(widest, 0.0f);
        }
        levelsOf.push_back(levels);
        bandsOf.push_back(bands.back());
    }
    // One channel or the other: the same mix, the same bars.
    EXPECT_EQ(levelsOf[0], levelsOf[1]);
    EXPECT_EQ(bandsOf[0], bandsOf[1]);
    EXPECT_EQ(levelsOf[1], levelsOf[2]);
}

TEST_F(RecorderTest, LevelsEveryBufferAndBandsAboutThirtyTimesASecond) {
    struct Case {
        const char* device;
        std::size_t delivered;  // 0: the 512 frames asked for
        std::size_t frames;
        std::size_t expectLevels, expectBands;
    };
    // 48 kHz / 512 / 30 = 3.1: every third buffer; 4,800-frame buffers: every buffer.
    for (const Case& c : {Case{"builtin", 0, 512 * 90, 90, 30}, Case{"builtin", 4800, 4800 * 10, 10, 10}}) {
        prefer(c.device);
        input->setDeliveredFrames(c.delivered);
        levels.clear();
        bands.clear();
        auto recorder = makeRecorder();
        recorder->start();
        input->feed(tone(48000, 1, double(c.frames) / 48000, 0.2f));
        recorder->stop();
        EXPECT_EQ(levels.size(), c.expectLevels) << c.delivered;
        EXPECT_EQ(bands.size(), c.expectBands) << c.delivered;
        for (const auto& b : bands) EXPECT_EQ(b.size(), 10u);
    }
}

TEST_F(RecorderTest, LevelIsZeroForSilenceAndOneFromMinusSixDecibels) {
    auto recorder = makeRecorder();
    recorder->start();
    input->feed(constant(512, 0.0f));
    input->feed(constant(512, 0.502f));  // just above -6 dBFS
    input->feed(constant(512, 0.9f));
    input->feed(constant(512, 0.0015849f));  // -56 dBFS
    recorder->stop();
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_FLOAT_EQ(levels[1], 1.0f);
    EXPECT_FLOAT_EQ(levels[2], 1.0f);
    EXPECT_NEAR(levels[3], 0.0f, 1e-3f);
}

TEST_F(RecorderTest, LevelsAndBandsReachAppStateWhileListening) {
    AppState state(&main);
    bool listening = true;
    LevelFeed feed(state, main, [&] { return listening; });
    auto recorder = makeRecorder();
    feed.attach(*recorder);
    recorder->start();
    input->feed(tone(48000, 1, 512.0 * 6 / 48000, 0.3f));  // 6 buffers: 6 levels, 2 band arrays
    main.drain();
    const auto& window = state.levels.get();
    ASSERT_EQ(window.size(), AppState::levelCount);
    // Six smoothed values entered at the newest end, each rising towards the loud input.
    EXPECT_EQ(window[AppState::levelCount - 7], 0.0f);
    for (std::size_t i = AppState::levelCount - 6; i < AppState::levelCount; ++i) EXPECT_GT(window[i], 0.0f);
    EXPECT_GT(window.back(), window[AppState::levelCount - 6]);
    EXPECT_EQ(state.bands.get().size(), AppState::bandCount);
    // Not listening: nothing more reaches the state.
    listening = false;
    const auto before = state.levels.get();
    input->feed(tone(48000, 1, 512.0 * 3 / 48000, 0.3f));
    main.drain();
    EXPECT_EQ(state.levels.get(), before);
    recorder->stop();
}

TEST_F(RecorderTest, StereoChannelsThatDifferBecomeTheirMean) {
    // Left a sine, right a steady 0.2: the take is their mean, whatever the device's rate.
    input->addDevice(ScriptedAudioInput::makeDevice("desk", "Desk Mic", 16000, 2));
    for (const char* device : {"desk", "usb"}) {
        prefer(device);
        auto recorder = makeRecorder();
        recorder->start();
        const double rate = std::string(device) == "desk" ? 16000 : 44100;
        const auto frames = static_cast<std::size_t>(rate * 0.5);
        std::vector<float> audio(frames * 2);
        for (std::size_t f = 0; f < frames; ++f) {
            audio[2 * f] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * double(f) / rate));
            audio[2 * f + 1] = 0.2f;
        }
        input->feed(audio);
        const auto take = recorder->stop();
        if (rate == 16000) {
            ASSERT_EQ(take.samples.size(), frames);
            for (std::size_t i = 0; i < frames; i += 97)
                EXPECT_FLOAT_EQ(take.samples[i], (audio[2 * i] + audio[2 * i + 1]) / 2) << i;
        } else {
            ASSERT_NEAR(double(take.samples.size()), 8000.0, 40.0);
            double mean = 0, power = 0;
            for (std::size_t i = 1000; i < 7000; ++i) mean += take.samples[i];
            mean /= 6000;
            for (std::size_t i = 1000; i < 7000; ++i) power += (take.samples[i] - mean) * (take.samples[i] - mean);
            EXPECT_NEAR(mean, 0.1, 0.005) << device;
            EXPECT_NEAR(std::sqrt(power / 6000), 0.25 / std::sqrt(2.0), 0.005) << device;
        }
    }
}

TEST_F(RecorderTest, TheShownLevelRisesQuicklyAndFallsSlowly) {
    AppState state(&main);
    LevelFeed feed(state, main, [] { return true; });
    // Rising: 0.6 of the new value and 0.4 of the old; falling: 0.2 of the new and 0.8 of the old.
    for (float v : {1.0f, 1.0f, 0.0f, 0.5f, 0.9f}) feed.level(v);
    main.drain();
    const auto& window = state.levels.get();
    const std::vector<float> newest(window.end() - 5, window.end());
    const std::vector<float> expected{0.6f, 0.84f, 0.672f, 0.6376f, 0.79504f};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(newest[i], expected[i], 1e-5f) << i;
}

TEST_F(RecorderTest, TheCaptureCallbackAllocatesNothingInASteadyTake) {
    prefer("usb");
    auto recorder = makeRecorder();
    recorder->onLevel = [](float) {};
    recorder->onBands = [](const std::vector<float>&) {};
    recorder->start();
    auto audio = tone(44100, 2, 10.0, 0.3f);
    input->feed(audio.data(), 512);  // the first buffer sets up the converter for the format
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        input->feed(audio.data() + 1024, 44100 * 10 - 512);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(recorder->stop().samples.size(), 159000u);
}

TEST_F(RecorderTest, TheInputDeviceUIDPreferenceChoosesTheDevice) {
    struct Case {
        std::optional<std::string> preference;
        std::optional<std::string> requested;  // absent: the system default
        std::string runsOn;
    };
    const std::vector<Case> cases{
        {std::nullopt, "builtin", "builtin"},
        {"", "builtin", "builtin"},
        {"system", std::nullopt, "usb"},
        {"usb", "usb", "usb"},
        {"unplugged-device", "builtin", "builtin"},
    };
    for (const auto& c : cases) {
        prefer(c.preference);
        auto recorder = makeRecorder();
        recorder->start();
        ASSERT_FALSE(input->startRequests().empty());
        EXPECT_EQ(input->startRequests().back().deviceUid, c.requested) << c.preference.value_or("<unset>");
        EXPECT_EQ(input->runningDevice(), c.runsOn) << c.preference.value_or("<unset>");
        EXPECT_EQ(recorder->inputName(),
                  c.runsOn == "usb" ? std::string("USB Mic") : std::string("MacBook Microphone"));
        recorder->stop();
    }
}

TEST_F(RecorderTest, WithoutABuiltInMicrophoneAnUnsetPreferenceUsesTheSystemDefault) {
    input->setDevices({ScriptedAudioInput::makeDevice("usb", "USB Mic", 44100, 2),
                       ScriptedAudioInput::makeDevice("dock", "Dock Mic", 48000, 1)},
                      "dock");
    EXPECT_EQ(InputDevices::resolve(*input, std::nullopt), std::nullopt);
    EXPECT_EQ(InputDevices::resolve(*input, std::string("usb"))->name, "USB Mic");
    EXPECT_EQ(InputDevices::defaultInput(*input)->uid, "dock");
    auto recorder = makeRecorder();
    recorder->start();
    EXPECT_EQ(input->startRequests().back().deviceUid, std::nullopt);
    EXPECT_EQ(input->runningDevice(), std::string("dock"));
    EXPECT_EQ(AudioRecorder::currentInputName(*input), std::string("Dock Mic"));
    EXPECT_EQ(AudioRecorder::shownInputName(*input), std::string("Dock Mic"));
}

// The name shown for the microphone in use: the device's own, except a routing alias, which
// names the row chosen in Settings instead.
TEST_F(RecorderTest, TheShownNameOfARoutingAliasIsTheChosenRow) {
    struct Case {
        std::optional<std::string> preference;
        std::string defaultName;
        std::optional<std::string> shown;
    };
    const std::vector<Case> cases{
        {std::nullopt, "default", "the built-in microphone"},
        {"", "sysdefault", "the built-in microphone"},
        {"gone-device", "pipewire", "the built-in microphone"},
        {"system", "default", std::nullopt},
        {"system", "Dock Mic", "Dock Mic"},
        {std::nullopt, "Default Mic", "Default Mic"},
        {"usb", "default", "USB Mic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preference.value_or("<unset>") + " / " + c.defaultName);
        input->setDevices({ScriptedAudioInput::makeDevice("usb", "USB Mic", 44100, 2),
                           ScriptedAudioInput::makeDevice("dflt", c.defaultName, 48000, 2)},
                          "dflt");
        prefer(c.preference);
        EXPECT_EQ(AudioRecorder::shownInputName(*input), c.shown);
        // The log keeps the sound system's own name.
        EXPECT_EQ(AudioRecorder::currentInputName(*input), c.preference == std::string("usb") ? "USB Mic" : c.defaultName);
    }
}

TEST_F(RecorderTest, DevicesWithoutInputChannelsOrNamesAreNotListed) {
    auto speakers = ScriptedAudioInput::makeDevice("speakers", "Speakers", 48000, 0);
    auto nameless = ScriptedAudioInput::makeDevice("agg", "", 48000, 2);
    input->setDevices({speakers, nameless, ScriptedAudioInput::makeDevice("builtin", "Mic", 48000, 1, true)},
                      "builtin");
    auto all = InputDevices::all(*input);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].uid, "builtin");
    EXPECT_EQ(all[0].id, platform::audioDeviceKey("builtin"));
    EXPECT_EQ(InputDevices::resolve(*input, std::string("speakers"))->uid, "builtin");
}

TEST_F(RecorderTest, AFailedStartRetriesOnTheBuiltInMicThenFallsBackToTheQueueInput) {
    prefer("usb");
    {
        input->scriptStartFailure({std::string("usb")});
        auto recorder = makeRecorder();
        recorder->start();
        auto requests = input->startRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].deviceUid, std::string("builtin"));
        EXPECT_EQ(requests[1].framesPerBuffer, 512u);
        EXPECT_EQ(input->runningDevice(), std::string("builtin"));
        recorder->stop();
    }
    {
        // Both engine starts fail: the queue input opens the chosen device at 16 kHz mono.
        input->scriptStartFailure({std::nullopt});
        input->scriptStartFailure({std::nullopt});
        auto recorder = makeRecorder();
        const auto before = input->startRequests().size();
        recorder->start();
        auto requests = input->startRequests();
        ASSERT_EQ(requests.size(), before + 3);
        EXPECT_EQ(requests.back(), (platform::AudioStartRequest{std::string("usb"), 16000, 1, 320}));
        input->feed(tone(16000, 1, 0.5, 0.4f));
        auto take = recorder->stop();
        EXPECT_EQ(take.samples.size(), 8000u);
        EXPECT_NEAR(take.peak, 0.4f, 1e-4f);
    }
    {
        // The queue fails on the device and on the system input too: its failure comes out.
        for (int i = 0; i < 4; ++i) input->scriptStartFailure({std::nullopt});
        auto recorder = makeRecorder();
        const auto before = input->startRequests().size();
        try {
            recorder->start();
            FAIL() << "start succeeded";
        } catch (const QueueInput::Failure& f) {
            EXPECT_STREQ(f.what(), "The microphone couldn't start (start -9999).");
            EXPECT_EQ(f.step(), "start");
            EXPECT_EQ(f.status(), -9999);
        }
        auto requests = input->startRequests();
        ASSERT_EQ(requests.size(), before + 4);
        EXPECT_EQ(requests.back().deviceUid, std::nullopt);
        EXPECT_FALSE(recorder->isRunning());
        EXPECT_FALSE(input->isRunning());
    }
}

TEST_F(RecorderTest, ForceQueueRecordsThroughTheQueueInputOnlyForExactlyOne) {
    for (const char* value : {"1", "true", "yes", "01"}) {
        env.set("WENDLOW_FORCE_QUEUE", value);
        levels.clear();
        bands.clear();
        auto recorder = makeRecorder();
        recorder->start();
        const auto request = input->startRequests().back();
        const bool queue = std::string(value) == "1";
        EXPECT_EQ(request.sampleRate, queue ? 16000.0 : 0.0) << value;
        EXPECT_EQ(request.framesPerBuffer, queue ? 320u : 512u) << value;
        if (queue) {
            // Bands on every second block, the first at the second block.
            const auto audio = tone(16000, 1, 1.0, 0.3f);
            input->feed(audio.data(), 320);
            EXPECT_EQ(levels.size(), 1u);
            EXPECT_TRUE(bands.empty());
            input->feed(audio.data() + 320, 320 * 7);
            EXPECT_EQ(levels.size(), 8u);
            EXPECT_EQ(bands.size(), 4u);
            EXPECT_EQ(recorder->stop().samples.size(), 320u * 8);
        } else {
            recorder->stop();
        }
    }
}

TEST_F(RecorderTest, NoUsableInputFailsWithNoInputAndStaysIdle) {
    input->setDevices({}, std::nullopt);
    auto recorder = makeRecorder();
    try {
        recorder->start();
        FAIL() << "start succeeded";
    } catch (const AudioRecorder::RecorderError& e) {
        EXPECT_EQ(e.errorCase(), AudioRecorder::RecorderErrorCase::noInput);
        EXPECT_STREQ(e.what(), "No microphone input available.");
    }
    EXPECT_FALSE(recorder->isRunning());
    EXPECT_EQ(recorder->stop(), AudioRecorder::Recording{});
    EXPECT_EQ(AudioRecorder::currentInputName(*input), std::nullopt);
}

TEST_F(RecorderTest, BuffersThatAddNoSamplesLeaveTheTakeAndItsPeakAlone) {
    auto dataless = std::make_shared<RecorderTestDatalessInput>();
    dataless->setDevices({ScriptedAudioInput::makeDevice("builtin", "MacBook Microphone", 48000, 1, true)},
                         "builtin");
    input = dataless;
    auto recorder = makeRecorder();
    recorder->start();
    // A buffer that names its frames but carries no samples is dropped whole.
    dataless->deliverWithoutSamples(512);
    EXPECT_TRUE(levels.empty());
    // 32 loud frames at 48 kHz are too few for the first 16 kHz sample: the bars move, but a
    // buffer that adds nothing to the take does not raise its peak.
    input->feed(constant(32, 0.9f));
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_FLOAT_EQ(levels[0], 1.0f);
    const auto take = recorder->stop();
    EXPECT_TRUE(take.samples.empty());
    EXPECT_EQ(take.peak, 0.0f);
}

TEST_F(RecorderTest, StartingWhileRunningEmptiesTheTakeWithoutReopening) {
    auto recorder = makeRecorder();
    recorder->start();
    input->feed(constant(4800, 0.8f));
    recorder->start();
    EXPECT_EQ(input->startRequests().size(), 1u);
    input->feed(tone(48000, 1, 0.1, 0.1f));
    auto take = recorder->stop();
    EXPECT_LT(take.peak, 0.11f);
    EXPECT_NEAR(double(take.samples.size()), 1600.0, 40.0);
}

TEST_F(RecorderTest, ADeviceUnpluggedMidTakeContinuesOnTheResolvedDevice) {
    prefer("usb");
    auto recorder = makeRecorder();
    recorder->start();
    input->feed(tone(44100, 2, 0.5, 0.6f));
    input->removeDevice("usb");
    // Reopened in place on what the preference now resolves to: the built-in microphone.
    EXPECT_EQ(input->runningDevice(), std::string("builtin"));
    EXPECT_TRUE(recorder->isRunning());
    input->feed(tone(48000, 1, 0.5, 0.2f));
    main.drain();
    EXPECT_EQ(interruptions, 0);
    auto take = recorder->stop();
    EXPECT_NEAR(double(take.samples.size()), 16000.0, 80.0);
    EXPECT_NEAR(take.peak, 0.6f, 1e-3f);
}

TEST_F(RecorderTest, AMicrophoneGoneForGoodKeepsWhatWasCapturedAndTellsTheOwnerOnce) {
    input->setDevices({ScriptedAudioInput::makeDevice("usb", "USB Mic", 48000, 1)}, "usb");
    prefer("usb");
    auto recorder = makeRecorder();
    recorder->start();
    input->feed(tone(48000, 1, 0.25, 0.5f));
    input->removeDevice("usb");
    EXPECT_EQ(interruptions, 0);  // told on the main queue
    main.drain();
    EXPECT_EQ(interruptions, 1);
    input->changeConfiguration();
    main.drain();
    EXPECT_EQ(interruptions, 1);
    EXPECT_TRUE(recorder->isRunning());  // until the owner collects the take
    auto take = recorder->stop();
    EXPECT_NEAR(double(take.samples.size()), 4000.0, 40.0);
    EXPECT_NEAR(take.peak, 0.5f, 1e-3f);
}

TEST_F(RecorderTest, AConfigurationChangeWhileIdleMakesTheNextStartReadTheFormatAgain) {
    auto recorder = makeRecorder();
    recorder->prewarm();
    recorder->start();
    input->feed(tone(48000, 1, 0.1, 0.3f));
    recorder->stop();
    // The built-in microphone now runs at 44.1 kHz: the next take is still 16 kHz.
    input->setDevices({ScriptedAudioInput::makeDevice("builtin", "MacBook Microphone", 44100, 1, true)},
                      "builtin");
    recorder->start();
    EXPECT_EQ(input->runningFormat().sampleRate, 44100.0);
    input->feed(tone(44100, 1, 0.5, 0.3f));
    EXPECT_NEAR(double(recorder->stop().samples.size()), 8000.0, 40.0);
}

TEST_F(RecorderTest, TheRecorderGoingAwayStopsItsStream) {
    {
        auto recorder = makeRecorder();
        recorder->start();
        input->feed(constant(512, 0.1f));
    }
    EXPECT_FALSE(input->isRunning());
    input->changeConfiguration();  // no handler of a destroyed recorder runs
    main.drain();
    EXPECT_EQ(interruptions, 0);
}
