// The indicator while the microphone opens: from the key press until the first buffer the
// listening row says the microphone is opening instead of showing flat bars, and a second
// without any audio says so.

#include "ControllerHarness.hpp"
#include "app/Capture/AudioRecorder.hpp"
#include "app/HUD/HUDContent.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"

#include <gtest/gtest.h>

using namespace wendlow;
using wendlow::test::Harness;
using Mic = AppState::Microphone;

namespace {

PillContent row(Harness& h, std::optional<std::string> inputName = std::nullopt) {
    HUDInputs in;
    in.phase = h.phase();
    in.microphone = h.state.microphone.get();
    in.inputName = std::move(inputName);
    return HUDContent::make(in);
}

bool hasKind(const PillContent& c, PillItem::Kind kind) {
    for (const auto& i : c.items)
        if (i.kind == kind) return true;
    return false;
}

std::string labels(const PillContent& c) {
    std::string out;
    for (const auto& i : c.items)
        if (i.kind == PillItem::Kind::label) out += i.text;
    return out;
}

// The recorder's level callback, as a captured buffer calls it.
void buffer(Harness& h, float level = 0.4f) {
    h.recorder->onLevel(level);
    h.settle();
}

}  // namespace

TEST(MicOpening, TheRowSaysOpeningUntilTheFirstBufferThenShowsTheBars) {
    Harness h;
    EXPECT_EQ(h.state.microphone.get(), Mic::live);
    h.press();
    EXPECT_EQ(h.state.microphone.get(), Mic::opening);
    auto c = row(h);
    EXPECT_EQ(c.identity, "listening");
    EXPECT_FALSE(hasKind(c, PillItem::Kind::waveform));
    EXPECT_EQ(labels(c), "Opening the microphone…");

    // The first buffer comes late, but within the second.
    h.advance(0.6);
    EXPECT_EQ(h.state.microphone.get(), Mic::opening);
    buffer(h);
    EXPECT_EQ(h.state.microphone.get(), Mic::live);
    c = row(h);
    EXPECT_TRUE(hasKind(c, PillItem::Kind::waveform));
    EXPECT_EQ(labels(c), "");
    EXPECT_EQ(c.identity, "listening");  // the same row: no transition between the two

    // The timer of the press finds audio and leaves the bars alone.
    h.advance(1.0);
    EXPECT_EQ(h.state.microphone.get(), Mic::live);
}

TEST(MicOpening, ASecondWithoutAudioSaysSoUntilAudioArrives) {
    Harness h;
    h.press();
    h.advance(0.95);
    EXPECT_EQ(h.state.microphone.get(), Mic::opening);
    h.advance(0.1);
    EXPECT_EQ(h.state.microphone.get(), Mic::noAudio);
    auto c = row(h, std::string("USB Headset"));
    EXPECT_FALSE(hasKind(c, PillItem::Kind::waveform));
    EXPECT_TRUE(hasKind(c, PillItem::Kind::symbol));
    EXPECT_EQ(labels(c), "No audio from USB Headset yet");
    EXPECT_EQ(labels(row(h)), "No audio from the microphone yet");

    buffer(h);
    EXPECT_EQ(h.state.microphone.get(), Mic::live);
    EXPECT_TRUE(hasKind(row(h), PillItem::Kind::waveform));
}

TEST(MicOpening, EveryTakeStartsOpeningAndAnOldTakesTimerChangesNothing) {
    Harness h;
    h.press();
    buffer(h);
    h.release();
    h.advance(3);  // the first take ends and its result goes away
    h.press();
    EXPECT_EQ(h.state.microphone.get(), Mic::opening);
    buffer(h);
    h.advance(1.2);
    EXPECT_EQ(h.state.microphone.get(), Mic::live);

    // A take that ends before the second passes: the timer does not touch the next state.
    h.release();
    h.advance(3);
    h.press();
    h.escape();
    h.advance(1.2);
    EXPECT_NE(h.state.microphone.get(), Mic::noAudio);
}

TEST(MicOpening, AWarmingModelStillShowsItsProgressFirst) {
    Harness h;
    h.press();
    HUDInputs in;
    in.phase = h.phase();
    in.microphone = Mic::opening;
    in.warm = {WarmProgress::Phase::downloading, 0.3};
    const auto c = HUDContent::make(in);
    EXPECT_TRUE(hasKind(c, PillItem::Kind::progressRing));
    EXPECT_EQ(labels(c), "Downloading model…");
}

// The recorder over a microphone whose first buffers come late: nothing is reported before
// them, and the take holds every sample from the first buffer on.
TEST(MicOpening, TheRecorderReportsNothingUntilLateBuffersAndKeepsThemAll) {
    wendlow::test::TestEnvironment env;
    auto input = std::make_shared<platform::ScriptedAudioInput>();
    input->setDevices({platform::ScriptedAudioInput::makeDevice("mic", "Mic", 16000, 1, true)}, "mic");
    platform::ManualMainQueue main;
    AudioRecorder::Backends b;
    b.input = input;
    b.mainQueue = &main;
    b.background = [](std::function<void()> job) { job(); };
    AudioRecorder recorder(b);
    int levels = 0;
    recorder.onLevel = [&](float) { ++levels; };
    recorder.start();
    EXPECT_EQ(levels, 0);
    std::vector<float> late(1600);
    for (std::size_t i = 0; i < late.size(); ++i) late[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    input->feed(late);
    EXPECT_EQ(levels, 4);  // 512, 512, 512, 64
    const auto take = recorder.stop();
    ASSERT_EQ(take.samples.size(), late.size());
    for (std::size_t i = 0; i < late.size(); ++i) ASSERT_NEAR(take.samples[i], late[i], 1e-4f) << i;
}
