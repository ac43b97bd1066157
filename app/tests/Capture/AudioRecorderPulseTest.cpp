// The recorder over the sound server's input, on a private PulseAudio daemon: the take holds
// a recording played in at its start from the recording's first 100 ms on, and a chosen
// microphone that goes away mid-take hands the take over to the system default without
// losing what was heard.

#include "PulseServer.hpp"
#include "app/Capture/AudioRecorder.hpp"
#include "app/Capture/Resampler.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Audio/PulseAudioInput.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

using namespace wendlow;
using desktoptest::PulseServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Noise below about 2 kHz: where the take's 48-to-16 kHz conversion starts relative to the
// recording (a third of a sample either way) then changes its shape by little.
std::vector<float> noise(std::size_t frames, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, 0.5f);
    std::vector<float> out(frames);
    for (auto& v : out) v = dist(gen);
    for (int pass = 0; pass < 3; ++pass) {
        float sum = 0;
        std::vector<float> smooth(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            sum += out[i] - (i >= 8 ? out[i - 8] : 0.0f);
            smooth[i] = sum / 8;
        }
        out = std::move(smooth);
    }
    return out;
}

// What the recorder makes of `samples` at the sink's rate: the same conversion to 16 kHz.
std::vector<float> at16k(const std::vector<float>& samples) {
    Resampler r(PulseServer::rate, 1, AudioRecorder::outputRate);
    std::vector<float> out(samples.size() / 2 + 64);
    out.resize(r.process(samples.data(), samples.size(), out.data(), out.size()));
    return out;
}

std::vector<float> head(const std::vector<float>& v, std::size_t n) { return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)}; }

class RecorderOnPulse : public ::testing::Test {
protected:
    void SetUp() override {
        WENDLOW_START_PULSE(server);
        input = std::make_shared<platform::PulseAudioInput>("Wendlow tests");
        ASSERT_TRUE(input->connected());
        AudioRecorder::Backends b;
        b.input = input;
        b.mainQueue = &main;
        recorder = std::make_unique<AudioRecorder>(std::move(b));
        recorder->onInterrupted = [this] { ++interruptions; };
    }
    void TearDown() override {
        recorder.reset();
        input.reset();
        server.reset();
    }

    fs::path wav(const std::string& name, const std::vector<float>& samples) {
        const fs::path path = server->folder() / name;
        desktoptest::writeWav(path, samples, PulseServer::rate);
        return path;
    }

    test::TestEnvironment env;
    std::unique_ptr<PulseServer> server;
    std::shared_ptr<platform::PulseAudioInput> input;
    platform::ManualMainQueue main;
    std::unique_ptr<AudioRecorder> recorder;
    int interruptions = 0;
};

}  // namespace

TEST_F(RecorderOnPulse, TheTakeHoldsTheRecordingPlayedAtTheKeyPressFromItsFirstHundredMilliseconds) {
    const auto recording = noise(PulseServer::rate / 2, 7502);
    const auto file = wav("known.wav", recording);
    recorder->prewarm();
    // The warm-up reads the format only: no microphone is open.
    EXPECT_EQ(server->pactl({"list", "short", "source-outputs"}).value_or("?"), "");
    const auto expected = at16k(recording);
    AudioRecorder::Recording take;
    desktoptest::Match match;
    double whole = 0;  // how well the take from there on matches the whole recording
    for (int attempt = 0; attempt < desktoptest::takeAttempts && (match.correlation <= 0.95 || whole <= 0.95);
         ++attempt) {
        recorder->start();
        const int player = server->play(file);  // the user speaks at the press
        ASSERT_TRUE(PulseServer::wait(player));
        std::this_thread::sleep_for(300ms);
        take = recorder->stop();
        EXPECT_EQ(server->pactl({"list", "short", "source-outputs"}).value_or("?"), "");
        match = desktoptest::bestMatch(take.samples, head(expected, 1600));
        if (take.samples.size() >= match.lag + expected.size()) {
            const std::vector<float> rest(take.samples.begin() + static_cast<std::ptrdiff_t>(match.lag),
                                          take.samples.begin() + static_cast<std::ptrdiff_t>(match.lag + expected.size()));
            whole = desktoptest::bestMatch(rest, expected).correlation;
        }
        recorder->prewarm();
    }
    EXPECT_GT(match.correlation, 0.95) << "the first 100 ms are not in the take; take " << take.samples.size()
                                       << " samples, peak " << take.peak << ", best lag " << match.lag;
    EXPECT_GT(whole, 0.95) << "the take does not hold the whole recording";
    EXPECT_GT(take.peak, 0.3f);
}

TEST_F(RecorderOnPulse, AChosenMicrophoneThatGoesAwayMidTakeHandsTheTakeToTheDefault) {
    platform::Defaults::standard().set(Prefs::Key::inputDeviceUID, std::string("pulse:headset.monitor"));

    const auto first = noise(PulseServer::rate / 4, 7503);
    const auto second = noise(PulseServer::rate / 4, 7504);
    const auto firstWav = wav("first.wav", first), secondWav = wav("second.wav", second);
    desktoptest::Match a, b;
    for (int attempt = 0; attempt < desktoptest::takeAttempts && (a.correlation <= 0.95 || b.correlation <= 0.95);
         ++attempt) {
        const auto module = server->addSink("headset");
        ASSERT_TRUE(module);
        // The take starts once the server lists the new microphone, as a user chooses one the
        // settings show.
        const auto listed = std::chrono::steady_clock::now() + 3s;
        auto hasHeadset = [this] {
            for (const auto& d : input->devices())
                if (d.uid == "pulse:headset.monitor") return true;
            return false;
        };
        while (!hasHeadset() && std::chrono::steady_clock::now() < listed) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(hasHeadset());
        main.drain();  // the change handler runs on the main queue, as the app's loop would run it
        recorder->start();
        ASSERT_TRUE(PulseServer::wait(server->play(firstWav, "headset")));
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(server->pactl({"unload-module", *module}));
        // The recorder reopens on what the choice now resolves to: the system default.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        std::string outputs;
        while (std::chrono::steady_clock::now() < deadline) {
            outputs = server->pactl({"list", "source-outputs"}).value_or("");
            if (outputs.find("Source: 0\n") != std::string::npos) break;  // vsink.monitor, the server's first source
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(input->isRunning()) << outputs;
        ASSERT_TRUE(PulseServer::wait(server->play(secondWav)));
        std::this_thread::sleep_for(300ms);
        const auto take = recorder->stop();
        main.drain();
        EXPECT_EQ(interruptions, 0);
        // A sink made a moment ago wakes as the first sound reaches it, so this case looks for the
        // first sound's second 100 ms; the first 100 ms of a take are the case above.
        const auto firstAt16k = at16k(first);
        const std::vector<float> middle(firstAt16k.begin() + 1600, firstAt16k.begin() + 3200);
        a = desktoptest::bestMatch(take.samples, middle);
        b = desktoptest::bestMatch(take.samples, head(at16k(second), 1600));
    }
    EXPECT_GT(a.correlation, 0.95) << "what was heard before the device went is lost";
    EXPECT_GT(b.correlation, 0.95) << "nothing was heard after the device went";
    EXPECT_LT(a.lag, b.lag);
}

namespace {

std::string serverName(const ::testing::TestParamInfo<desktoptest::SoundServer>& info) {
    return info.param == desktoptest::SoundServer::pulseaudio ? "PulseAudio" : "PipeWire";
}

// The recorder on PulseAudio and on PipeWire's PulseAudio server, one server per suite.
class RecorderOnSoundServer : public ::testing::TestWithParam<desktoptest::SoundServer> {
protected:
    static void TearDownTestSuite() { desktoptest::releaseSharedServer(); }

    void SetUp() override {
        WENDLOW_SHARED_SOUND_SERVER(server, GetParam());
        input = std::make_shared<platform::PulseAudioInput>("Wendlow tests");
        ASSERT_TRUE(input->connected());
        AudioRecorder::Backends b;
        b.input = input;
        b.mainQueue = &main;
        recorder = std::make_unique<AudioRecorder>(std::move(b));
        recorder->onLevel = [this](float v) {
            std::lock_guard lock(levelMutex);
            loudest = std::max(loudest, v);
        };
        recorder->onInterrupted = [this] { ++interruptions; };
    }
    void TearDown() override {
        recorder.reset();
        input.reset();
        for (const auto& m : modules) server->pactl({"unload-module", m});
    }

    // Takes `samples` played into `sink` (absent: the default) from the key press on, a few
    // times while the start of the recording is missing from the take (see takeAttempts).
    AudioRecorder::Recording take(const std::string& name, const std::vector<float>& samples, int channels,
                                  const std::vector<float>& expected, const std::optional<std::string>& sink,
                                  desktoptest::Match& match) {
        const fs::path file = server->folder() / name;
        desktoptest::writeWav(file, samples, PulseServer::rate, channels);
        AudioRecorder::Recording out;
        match = {};
        for (int attempt = 0; attempt < desktoptest::takeAttempts && match.correlation <= 0.95; ++attempt) {
            {
                std::lock_guard lock(levelMutex);
                loudest = 0;
            }
            recorder->start();
            if (!PulseServer::wait(server->play(file, sink))) ADD_FAILURE() << "paplay failed";
            std::this_thread::sleep_for(300ms);
            out = recorder->stop();
            match = desktoptest::bestMatch(out.samples, head(expected, 1600));
            recorder->prewarm();
        }
        return out;
    }

    test::TestEnvironment env;
    PulseServer* server = nullptr;
    std::shared_ptr<platform::PulseAudioInput> input;
    platform::ManualMainQueue main;
    std::unique_ptr<AudioRecorder> recorder;
    std::vector<std::string> modules;
    std::mutex levelMutex;
    float loudest = 0;
    int interruptions = 0;
};

}  // namespace

// A stereo microphone that carries the voice on its right channel only (a headset's boom on one
// side, a mixer's second input): the take is the mix, heard and shown, not a silent take.
TEST_P(RecorderOnSoundServer, AStereoSourceWithTheVoiceOnOneChannelIsHeardInTheMix) {
    const auto module = server->addSink("stereo", 2);
    ASSERT_TRUE(module);
    modules.push_back(*module);
    platform::Defaults::standard().set(Prefs::Key::inputDeviceUID, std::string("pulse:stereo.monitor"));
    const auto voice = noise(PulseServer::rate / 2, 9531);
    std::vector<float> both(voice.size() * 2, 0.0f);
    std::vector<float> mix(voice.size());
    for (std::size_t i = 0; i < voice.size(); ++i) {
        both[2 * i + 1] = voice[i];
        mix[i] = voice[i] / 2;
    }
    desktoptest::Match match;
    const auto recording = take("right.wav", both, 2, at16k(mix), "stereo", match);
    EXPECT_GT(match.correlation, 0.95) << "the voice is not in the take";
    EXPECT_GT(recording.peak, 0.1f) << "a take with the voice on its second channel counts as silent";
    EXPECT_LT(recording.peak, 0.9f * *std::max_element(voice.begin(), voice.end(),
                                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    std::lock_guard lock(levelMutex);
    EXPECT_GT(loudest, 0.5f) << "the level bars stayed down";
    // 16 kHz mono: the recording, its start-up and the 300 ms after it, not twice as long.
    EXPECT_GE(recording.samples.size(), match.lag + mix.size() / 3);
    EXPECT_LT(recording.samples.size(), match.lag + mix.size() / 3 + 16000);
}

// The sound server is restarted while the application runs (an update, a crash, the user's
// own restart): the take after it records.
TEST_P(RecorderOnSoundServer, TheTakeAfterTheServerRestartedRecords) {
    desktoptest::Match before, after;
    const auto first = noise(PulseServer::rate * 4 / 10, 9541);
    take("before.wav", first, 1, at16k(first), std::nullopt, before);
    ASSERT_GT(before.correlation, 0.95);
    std::string error;
    ASSERT_TRUE(server->restart(error)) << error;
    const auto second = noise(PulseServer::rate * 4 / 10, 9542);
    const auto recording = take("after.wav", second, 1, at16k(second), std::nullopt, after);
    EXPECT_GT(after.correlation, 0.95) << "the take after the restart does not hold what was played";
    EXPECT_GT(recording.peak, 0.3f);
    main.drain();
    EXPECT_EQ(interruptions, 0);
}

INSTANTIATE_TEST_SUITE_P(PulseAudio, RecorderOnSoundServer, ::testing::Values(desktoptest::SoundServer::pulseaudio),
                         serverName);
INSTANTIATE_TEST_SUITE_P(PipeWire, RecorderOnSoundServer, ::testing::Values(desktoptest::SoundServer::pipewire),
                         serverName);
