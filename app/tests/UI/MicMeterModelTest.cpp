#include "app/UI/MicMeterModel.hpp"

#include "TestEnvironment.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace wendlow;
using platform::ScriptedAudioInput;

namespace {

std::vector<float> constant(float value, std::size_t n) { return std::vector<float>(n, value); }

std::vector<float> sine(double amplitude, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = float(amplitude * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000));
    return out;
}

TEST(MicMeterLevel, DecibelScaleFromMinus56ToMinus6) {
    struct Case {
        double rms;
        float level;
    };
    const Case cases[] = {
        {0.0, 0.0f},                          // silence
        {0.01, 0.32f},                        // -40 dBFS
        {std::pow(10.0, -56.0 / 20), 0.0f},   // -56 dBFS
        {std::pow(10.0, -70.0 / 20), 0.0f},   // below the scale
        {std::pow(10.0, -6.0 / 20), 1.0f},    // -6 dBFS
        {0.9, 1.0f},
    };
    for (const auto& c : cases) {
        const auto samples = constant(float(c.rms), 1024);
        EXPECT_NEAR(MicMeterModel::level(samples.data(), samples.size()), c.level, 1e-4) << c.rms;
    }
    const auto wave = sine(1.0, 48000);
    EXPECT_FLOAT_EQ(MicMeterModel::level(wave.data(), wave.size()), 1.0f);
    EXPECT_EQ(MicMeterModel::level(nullptr, 0), 0.0f);
    // A block of one sample is measured like any other.
    const float one = 0.01f;
    EXPECT_NEAR(MicMeterModel::level(&one, 1), 0.32f, 1e-4);
    // A captured block: only its first channel counts, one frame is enough, no channel reads as silence.
    const float stereo[] = {0.01f, 0.9f, -0.01f, 0.9f};
    EXPECT_NEAR(MicMeterModel::level(platform::CaptureBuffer{stereo, 2, {48000, 2}}), 0.32f, 1e-4);
    EXPECT_NEAR(MicMeterModel::level(platform::CaptureBuffer{stereo, 1, {48000, 2}}), 0.32f, 1e-4);
    EXPECT_EQ(MicMeterModel::level(platform::CaptureBuffer{stereo, 0, {48000, 2}}), 0.0f);
    EXPECT_EQ(MicMeterModel::level(platform::CaptureBuffer{stereo, 2, {48000, 0}}), 0.0f);
    EXPECT_EQ(MicMeterModel::level(platform::CaptureBuffer{nullptr, 2, {48000, 1}}), 0.0f);
}

class MicMeterModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        input->setDevices({ScriptedAudioInput::makeDevice("builtin", "MacBook Microphone", 48000, 1, true),
                           ScriptedAudioInput::makeDevice("usb:1:Desk Mic", "Desk Mic", 44100, 2),
                           ScriptedAudioInput::makeDevice("default-out", "Headset", 48000, 1)},
                          "default-out");
    }
    std::unique_ptr<MicMeterModel> make(const std::string& uid) {
        return std::make_unique<MicMeterModel>(input, uid, clock, &main);
    }
    void run(double seconds) {
        clock->advance(platform::seconds(seconds));
        main.drain();
    }

    test::TestEnvironment env;
    platform::ManualMainQueue main;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<ScriptedAudioInput> input = std::make_shared<ScriptedAudioInput>();
};

TEST_F(MicMeterModelTest, MinusFortyDecibelInputReadsAThirdAndThePeakFallsThreePercentPerBuffer) {
    auto meter = make("");
    meter->start();
    ASSERT_TRUE(meter->testing());
    EXPECT_EQ(meter->buttonTitle(), "Stop");
    EXPECT_EQ(input->runningDevice(), "builtin");
    EXPECT_EQ(input->startRequests().size(), 1u);
    EXPECT_EQ(input->startRequests().back().framesPerBuffer, 1024u);
    input->feed(constant(0.01f, 1024));
    main.drain();
    EXPECT_NEAR(meter->levelValue(), 0.32f, 1e-4);
    EXPECT_NEAR(meter->peak(), 0.32f, 1e-4);
    input->feed(constant(0.0f, 2048));  // two buffers of silence
    main.drain();
    EXPECT_EQ(meter->levelValue(), 0.0f);
    EXPECT_NEAR(meter->peak(), 0.32f * 0.97f * 0.97f, 1e-4);
    EXPECT_FALSE(meter->error());
}

TEST_F(MicMeterModelTest, StopsByItselfAfterEightSecondsAndARestartArmsAFreshStop) {
    auto meter = make("");
    meter->start();
    run(5);
    meter->stop();
    EXPECT_FALSE(meter->testing());
    meter->start();
    run(5);  // 10 s after the first start: its stop was cancelled
    EXPECT_TRUE(meter->testing());
    input->feed(constant(0.5f, 1024));
    main.drain();
    EXPECT_GT(meter->levelValue(), 0);
    run(2.9);
    EXPECT_TRUE(meter->testing());
    run(0.2);
    EXPECT_FALSE(meter->testing());
    EXPECT_EQ(meter->buttonTitle(), "Test");
    EXPECT_EQ(meter->levelValue(), 0.0f);
    EXPECT_EQ(meter->peak(), 0.0f);
    EXPECT_FALSE(input->isRunning());
}

TEST_F(MicMeterModelTest, DeviceFallbacksAndTheirMessages) {
    using F = ScriptedAudioInput::StartFailure;
    // An unplugged device opens the built-in microphone without a message.
    {
        auto meter = make("usb:9:Gone Mic");
        meter->start();
        EXPECT_EQ(input->runningDevice(), "builtin");
        EXPECT_FALSE(meter->error());
        meter->stop();
    }
    // The chosen device fails, the default input opens: say so.
    {
        input->scriptStartFailure(F{std::string("usb:1:Desk Mic")});
        auto meter = make("usb:1:Desk Mic");
        meter->start();
        EXPECT_EQ(input->runningDevice(), "default-out");
        EXPECT_EQ(meter->error(), MicMeterModel::showingDefault);
        EXPECT_EQ(meter->route(), "engine");
        // The message stays after Stop, until the next Test.
        meter->stop();
        EXPECT_EQ(meter->error(), MicMeterModel::showingDefault);
        meter->start();
        EXPECT_FALSE(meter->error());
        meter->stop();
    }
    // "system": a failed first try and a working second one show nothing.
    {
        input->scriptStartFailure(F{std::nullopt});
        auto meter = make("system");
        meter->start();
        EXPECT_TRUE(meter->testing());
        EXPECT_FALSE(meter->error());
        meter->stop();
    }
    // Both engine starts fail: the fallback input opens at 16 kHz mono, no message.
    {
        input->scriptStartFailure(F{std::nullopt});
        input->scriptStartFailure(F{std::nullopt});
        auto meter = make("usb:1:Desk Mic");
        meter->start();
        EXPECT_EQ(meter->route(), "queue");
        EXPECT_EQ(input->startRequests().back().sampleRate, 16000);
        EXPECT_EQ(input->startRequests().back().channels, 1);
        // 20 ms blocks, from the device the preference names.
        EXPECT_EQ(input->startRequests().back().framesPerBuffer, 320u);
        EXPECT_EQ(input->startRequests().back().deviceUid, std::optional<std::string>("usb:1:Desk Mic"));
        EXPECT_FALSE(meter->error());
        meter->stop();
    }
    // Everything fails after an engine error.
    {
        for (int i = 0; i < 3; ++i) input->scriptStartFailure(F{std::nullopt});
        auto meter = make("");
        meter->start();
        EXPECT_FALSE(meter->testing());
        EXPECT_EQ(meter->error(), MicMeterModel::couldNotOpen);
        // The automatic stop still runs and leaves the message.
        run(8.1);
        EXPECT_EQ(meter->error(), MicMeterModel::couldNotOpen);
    }
    // No input at all: no candidate had a usable format.
    {
        input->setDevices({}, std::nullopt);
        auto meter = make("");
        meter->start();
        EXPECT_FALSE(meter->testing());
        EXPECT_EQ(meter->error(), MicMeterModel::noInput);
    }
}

TEST_F(MicMeterModelTest, ChangingTheDeviceRestartsOnlyARunningTest) {
    auto meter = make("");
    meter->setDeviceUID("usb:1:Desk Mic");
    EXPECT_FALSE(meter->testing());
    EXPECT_TRUE(input->startRequests().empty());
    meter->start();
    EXPECT_EQ(input->runningDevice(), "usb:1:Desk Mic");
    run(6);
    meter->setDeviceUID("");
    EXPECT_EQ(input->runningDevice(), "builtin");
    run(6);  // the restart armed a fresh 8 s
    EXPECT_TRUE(meter->testing());
    run(2.1);
    EXPECT_FALSE(meter->testing());
}

TEST_F(MicMeterModelTest, AFreshMeterIsEmptyUntilItsFirstBuffer) {
    auto meter = make("");
    EXPECT_EQ(meter->levelValue(), 0.0f);
    EXPECT_EQ(meter->peak(), 0.0f);
    EXPECT_EQ(meter->buttonTitle(), "Test");
    EXPECT_EQ(meter->route(), "");
    meter->start();
    main.drain();
    EXPECT_EQ(meter->levelValue(), 0.0f);
    EXPECT_EQ(meter->peak(), 0.0f);
}

// Test pressed again while the previous run's level and its automatic stop are already on
// their way to the main queue: both belong to the old run and are dropped.
TEST_F(MicMeterModelTest, ALevelOrAStopOfTheRunBeforeARestartIsDropped) {
    auto meter = make("");
    meter->start();
    input->feed(constant(0.5f, 1024));
    clock->advance(platform::seconds(8));  // the automatic stop is due and posted
    meter->start();
    main.drain();
    EXPECT_TRUE(meter->testing());
    EXPECT_EQ(meter->levelValue(), 0.0f);
    EXPECT_EQ(meter->peak(), 0.0f);
    // The page goes away with a level and a stop still queued: nothing runs after it.
    input->feed(constant(0.5f, 1024));
    clock->advance(platform::seconds(8));
    meter.reset();
    main.drain();
    EXPECT_FALSE(input->isRunning());
}

TEST_F(MicMeterModelTest, LevelsArrivingAfterAStopAreDropped) {
    auto meter = make("");
    meter->start();
    input->feed(constant(0.5f, 1024));
    meter->stop();
    main.drain();
    EXPECT_EQ(meter->levelValue(), 0.0f);
    EXPECT_EQ(meter->peak(), 0.0f);
}

}  // namespace
