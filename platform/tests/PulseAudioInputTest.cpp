// The microphone through a real sound server: a private PulseAudio daemon whose default
// source is the monitor of a null sink, so that a recording played into the sink is what the
// input hears.

#include "PulseServer.hpp"
#include "platform/Audio/FiniteSamples.hpp"
#include "platform/Audio/PulseAudioInput.hpp"
#include "platform/Audio/SystemAudioInput.hpp"

#include <gtest/gtest.h>
#include <pulse/def.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

using namespace platform;
using desktoptest::PulseServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What a stream delivered, first channel only.
struct Take {
    std::mutex mutex;
    std::vector<float> samples;
    std::size_t buffers = 0;
    CaptureFormat format;

    AudioInput::BufferHandler handler() {
        return [this](const CaptureBuffer& b) {
            std::lock_guard lock(mutex);
            ++buffers;
            format = b.format;
            for (std::size_t i = 0; i < b.frames; ++i) samples.push_back(b.at(i, 0));
        };
    }
    std::vector<float> copy() {
        std::lock_guard lock(mutex);
        return samples;
    }
};

// Counts calls and lets a test wait for the next one.
struct Calls {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;

    AudioInput::Handler handler() {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            cv.notify_all();
        };
    }
    bool waitPast(int seen, std::chrono::milliseconds timeout = 3000ms) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return count > seen; });
    }
    int now() {
        std::lock_guard lock(mutex);
        return count;
    }
};

// Noise that no lag of itself resembles: any match is the recording's own start.
std::vector<float> knownRecording(std::size_t frames) {
    std::mt19937 gen(7501);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> out(frames);
    for (auto& v : out) v = noise(gen);
    return out;
}

class PulseInput : public ::testing::Test {
protected:
    void SetUp() override {
        WENDLOW_START_PULSE(server);
        input = std::make_unique<PulseAudioInput>("Wendlow tests");
        ASSERT_TRUE(input->connected());
    }
    void TearDown() override {
        input.reset();
        server.reset();
    }

    std::string addSink(const std::string& name) {
        auto index = server->addSink(name);
        EXPECT_TRUE(index.has_value());
        return index.value_or("");
    }

    // An input that talks to the server through `proxy`. The proxy passes no descriptors on, so
    // the client keeps its audio in the socket instead of shared memory.
    std::unique_ptr<PulseAudioInput> behind(const desktoptest::SlowStreamProxy& proxy, std::chrono::milliseconds timeout) {
        const fs::path config = server->folder() / "client-no-shm.conf";
        std::ofstream(config) << "enable-shm = no\nenable-memfd = no\n";
        const std::string direct = std::getenv("PULSE_SERVER");
        setenv("PULSE_SERVER", proxy.address().c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", config.c_str(), 1);
        auto out = std::make_unique<PulseAudioInput>("Wendlow tests", timeout);
        setenv("PULSE_SERVER", direct.c_str(), 1);
        unsetenv("PULSE_CLIENTCONFIG");
        return out;
    }

    std::unique_ptr<PulseServer> server;
    std::unique_ptr<PulseAudioInput> input;
};

}  // namespace

TEST(FiniteSamples, ReplacesNanAndInfinityWithSilenceAndCopiesOnlyThen) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> scratch;
    const std::vector<float> clean{0.5f, -0.25f, 1.0f};
    EXPECT_EQ(finiteSamples(clean.data(), clean.size(), scratch), clean.data());
    EXPECT_TRUE(scratch.empty());

    // Only the samples given are read and written: what lies past them stays as it was.
    {
        const std::vector<float> block{nan, 0.5f, 0.25f};  // the caller hands over the first two
        std::vector<float> room(3, 7.0f);
        const float* out = finiteSamples(block.data(), 2, room);
        ASSERT_EQ(out, room.data());
        EXPECT_EQ(room, (std::vector<float>{0.0f, 0.5f, 7.0f}));
    }
    const std::vector<std::vector<float>> cases{
        {nan, 0.5f, -0.5f}, {0.5f, inf, -0.5f}, {0.5f, -0.5f, -inf}, {nan, inf, -inf}};
    for (const auto& dirty : cases) {
        const float* out = finiteSamples(dirty.data(), dirty.size(), scratch);
        ASSERT_NE(out, dirty.data());
        for (std::size_t i = 0; i < dirty.size(); ++i)
            EXPECT_EQ(out[i], std::isfinite(dirty[i]) ? dirty[i] : 0.0f) << i;
    }
}

TEST_F(PulseInput, ListsTheServersSourcesWithTheirOwnNamesAndTheDefault) {
    const auto devices = input->devices();
    ASSERT_FALSE(devices.empty());
    const auto def = input->defaultDevice();
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->uid, "pulse:vsink.monitor");
    EXPECT_EQ(def->id, audioDeviceKey("pulse:vsink.monitor"));
    EXPECT_EQ(def->name, "Monitor of Virtual-Microphone");  // the server's description
    EXPECT_EQ(def->sampleRate, 48000);
    EXPECT_EQ(def->inputChannels, 1);
    EXPECT_FALSE(def->builtIn);  // a monitor is not the machine's microphone
    EXPECT_EQ(input->deviceFormat(std::nullopt), (CaptureFormat{48000, 1}));
    EXPECT_EQ(input->deviceFormat(std::string("pulse:nothing")), std::nullopt);
    EXPECT_EQ(input->deviceFormat(std::string("ALSA:default")), std::nullopt);

    // A many-channel interface opens with its first two channels.
    ASSERT_TRUE(server->pactl({"load-module", "module-null-sink", "sink_name=multi", "rate=44100", "channels=4"}));
    std::optional<AudioDevice> multi;
    for (const auto& d : input->devices())
        if (d.uid == "pulse:multi.monitor") multi = d;
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->inputChannels, 4);
    EXPECT_EQ(input->deviceFormat(multi->uid), (CaptureFormat{44100, 2}));
    Take take;
    EXPECT_EQ(input->start({multi->uid, 0, 0, 512}, take.handler()), (CaptureFormat{44100, 2}));
    input->stop();
    EXPECT_EQ(input->start({multi->uid, 16000, 1, 512}, take.handler()), (CaptureFormat{16000, 1}));
    input->stop();

    // The machine's own microphone is the one the server calls internal, or one on the machine's
    // own bus when it names no form factor. The stand-ins claim to be a sound card's sources
    // (class "sound"): made from a monitor, they would be filters otherwise.
    struct Case {
        const char* name;
        const char* properties;
        bool builtIn;
    };
    const Case cases[] = {{"internal", "device.form_factor=internal", true},
                          {"headset", "device.form_factor=headset", false},
                          {"onboard", "device.bus=pci", true},
                          {"soc", "device.bus=platform", true},
                          {"usbmic", "device.bus=usb", false},
                          {"pcicam", "device.form_factor=webcam device.bus=pci", false}};
    for (const auto& c : cases)
        ASSERT_TRUE(server->pactl({"load-module", "module-remap-source", "master=vsink.monitor",
                                   std::string("source_name=") + c.name,
                                   std::string("source_properties='device.class=sound ") + c.properties + "'"}))
            << c.name;
    const auto listed = input->devices();
    for (const auto& c : cases) {
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [&](const AudioDevice& d) { return d.uid == std::string("pulse:") + c.name; });
        ASSERT_NE(found, listed.end()) << c.name;
        EXPECT_EQ(found->builtIn, c.builtIn) << c.name;
    }
}

TEST_F(PulseInput, TellsWhenSourcesComeAndGoAndTheDefaultChanges) {
    Calls changes;
    input->setConfigurationChangeHandler(changes.handler());
    int seen = changes.now();
    // A volume changes nothing the owner shows.
    ASSERT_TRUE(server->pactl({"set-source-volume", "vsink.monitor", "50%"}));
    ASSERT_TRUE(server->pactl({"set-source-mute", "vsink.monitor", "1"}));
    input->devices();  // the server's events for them have reached the input
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(changes.now(), seen);

    const auto module = addSink("plugged");
    ASSERT_TRUE(changes.waitPast(seen));
    auto has = [&](const std::string& uid) {
        for (const auto& d : input->devices())
            if (d.uid == uid) return true;
        return false;
    };
    EXPECT_TRUE(has("pulse:plugged.monitor"));

    seen = changes.now();
    ASSERT_TRUE(server->pactl({"set-default-source", "plugged.monitor"}));
    ASSERT_TRUE(changes.waitPast(seen));
    EXPECT_EQ(input->defaultDevice()->uid, "pulse:plugged.monitor");

    seen = changes.now();
    ASSERT_TRUE(server->pactl({"unload-module", module}));
    ASSERT_TRUE(changes.waitPast(seen));
    EXPECT_FALSE(has("pulse:plugged.monitor"));
}

TEST_F(PulseInput, ChangesWhileTheHandlerRunsMakeOneMoreCall) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    int calls = 0;
    input->setConfigurationChangeHandler([&] {
        std::unique_lock lock(mutex);
        ++calls;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    auto letGo = [&] {
        std::lock_guard lock(mutex);
        release = true;
        cv.notify_all();
    };
    struct LetGo {
        std::function<void()> run;
        ~LetGo() { run(); }
    } atEnd{letGo};
    auto callsNow = [&] {
        std::lock_guard lock(mutex);
        return calls;
    };

    ASSERT_TRUE(server->pactl({"load-module", "module-null-sink", "sink_name=first"}));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 3s, [&] { return calls == 1; }));
    }
    // A burst while the owner is still busy with the first call.
    ASSERT_TRUE(server->pactl({"load-module", "module-null-sink", "sink_name=second"}));
    ASSERT_TRUE(server->pactl({"load-module", "module-null-sink", "sink_name=third"}));
    ASSERT_TRUE(server->pactl({"set-default-source", "second.monitor"}));
    ASSERT_TRUE(server->pactl({"set-default-source", "third.monitor"}));
    input->devices();
    std::this_thread::sleep_for(200ms);
    letGo();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(callsNow(), 2);
}

TEST_F(PulseInput, TheTakeBeginsWithTheFirstHundredMillisecondsPlayedAtItsStart) {
    const auto recording = knownRecording(PulseServer::rate * 6 / 10);
    const fs::path wav = server->folder() / "known.wav";
    desktoptest::writeWav(wav, recording, PulseServer::rate);

    const std::vector<float> first(recording.begin(), recording.begin() + PulseServer::rate / 10);
    std::vector<float> samples;
    desktoptest::Match match;
    double whole = 0;        // how well the take from there on matches the whole recording
    float beforeIt = 1.0f;  // the loudest sample before the recording's start
    for (int attempt = 0; attempt < desktoptest::takeAttempts && (match.correlation <= 0.95 || whole <= 0.95);
         ++attempt) {
        Take take;
        const auto format = input->start({std::nullopt, 0, 0, 512}, take.handler());
        EXPECT_EQ(format, (CaptureFormat{48000, 1}));
        EXPECT_TRUE(input->isRunning());
        const int player = server->play(wav);  // at once, as a user speaks at the key press
        ASSERT_TRUE(PulseServer::wait(player));
        std::this_thread::sleep_for(300ms);
        input->stop();
        EXPECT_FALSE(input->isRunning());
        const std::size_t afterStop = take.copy().size();
        std::this_thread::sleep_for(100ms);
        samples = take.copy();
        EXPECT_EQ(samples.size(), afterStop) << "a buffer arrived after stop()";
        match = desktoptest::bestMatch(samples, first);
        beforeIt = 0;
        for (std::size_t i = 0; i < match.lag; ++i) beforeIt = std::max(beforeIt, std::fabs(samples[i]));
        if (samples.size() >= match.lag + recording.size()) {
            const std::vector<float> rest(samples.begin() + static_cast<std::ptrdiff_t>(match.lag),
                                          samples.begin() + static_cast<std::ptrdiff_t>(match.lag + recording.size()));
            whole = desktoptest::bestMatch(rest, recording).correlation;
        }
    }
    EXPECT_GT(match.correlation, 0.95) << "the recording's first 100 ms are not in the take";
    // Nothing of the recording was cut: before it the take is silent, after it the rest follows.
    EXPECT_LT(beforeIt, 0.01f);
    EXPECT_GT(whole, 0.95) << "the take does not hold the whole recording";
}

TEST_F(PulseInput, OpensNoStreamOutsideATake) {
    auto outputs = [&] { return server->pactl({"list", "short", "source-outputs"}).value_or("?"); };
    input->devices();
    input->deviceFormat(std::nullopt);
    EXPECT_EQ(outputs(), "");
    EXPECT_FALSE(input->isRunning());
    Take take;
    input->start({std::nullopt, 0, 0, 512}, take.handler());
    EXPECT_NE(outputs(), "");
    input->stop();
    EXPECT_EQ(outputs(), "");
}

TEST_F(PulseInput, AServerThatStallsMidRequestGivesNothingAndTheLateAnswersChangeNothing) {
    PulseAudioInput quick("Wendlow tests", 300ms);
    ASSERT_TRUE(quick.connected());
    server->pause();
    const auto during = quick.devices();
    const auto fallback = quick.defaultDevice();
    Take take;
    bool started = false;
    try {
        quick.start({std::nullopt, 0, 0, 512}, take.handler());
        started = true;
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::noDevice);
    }
    server->resume();
    EXPECT_TRUE(during.empty());
    EXPECT_FALSE(fallback.has_value());
    EXPECT_FALSE(started) << "started on a server that does not answer";

    // Once the server answers again the input works; the answers to the requests it gave up on
    // arrive first and must not land in what it already returned.
    std::vector<AudioDevice> after;
    for (int i = 0; i < 10 && after.empty(); ++i) after = quick.devices();
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(during.empty()) << "a late answer wrote into a list the caller holds";
    EXPECT_TRUE(quick.defaultDevice().has_value());
    EXPECT_NO_THROW(quick.start({std::nullopt, 0, 0, 512}, take.handler()));
    quick.stop();
}

TEST_F(PulseInput, OnAServerSlowToCreateStreamsStartReturnsOnceTheStreamRecords) {
    const auto outputs = [&] { return server->pactl({"list", "short", "source-outputs"}).value_or("?"); };
    desktoptest::SlowStreamProxy slow(server->folder() / "slow", server->socket(), 800ms);
    auto behindSlow = behind(slow, 5000ms);
    auto& patient = *behindSlow;
    ASSERT_TRUE(patient.connected());

    Take take;
    EXPECT_EQ(patient.start({std::nullopt, 0, 0, 512}, take.handler()), (CaptureFormat{48000, 1}));
    EXPECT_NE(outputs(), "") << "start() returned before the server made the stream";
    patient.stop();
    EXPECT_EQ(outputs(), "");

    // A server that takes longer than the input waits is a failure, not a take.
    desktoptest::SlowStreamProxy slower(server->folder() / "slower", server->socket(), 1500ms);
    auto behindSlower = behind(slower, 500ms);
    auto& impatient = *behindSlower;
    ASSERT_TRUE(impatient.connected());
    try {
        impatient.start({std::nullopt, 0, 0, 512}, take.handler());
        ADD_FAILURE() << "a stream the server never made started";
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::startFailed);
        EXPECT_EQ(e.status(), PA_ERR_TIMEOUT);
        EXPECT_STREQ(e.what(), "The audio input couldn't start (Timeout 8).");
    }
    EXPECT_FALSE(impatient.isRunning());
}

TEST_F(PulseInput, ADeviceThatVanishesMidTakeEndsTheStream) {
    const auto module = addSink("headset");
    Take take;
    Calls interrupted;
    ASSERT_EQ(input->start({std::string("pulse:headset.monitor"), 0, 0, 512}, take.handler(), interrupted.handler()),
              (CaptureFormat{48000, 1}));
    // A second start while running is refused.
    Take other;
    try {
        input->start({std::nullopt, 0, 0, 512}, other.handler());
        ADD_FAILURE() << "a second start succeeded";
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::alreadyRunning);
    }
    ASSERT_TRUE(server->pactl({"unload-module", module}));
    ASSERT_TRUE(interrupted.waitPast(0));
    EXPECT_FALSE(input->isRunning());
    input->stop();
    EXPECT_EQ(interrupted.now(), 1);

    // The input starts again on what is there.
    Take again;
    EXPECT_NO_THROW(input->start({std::nullopt, 0, 0, 512}, again.handler()));
    input->stop();
    try {
        input->start({std::string("pulse:headset.monitor"), 0, 0, 512}, again.handler());
        ADD_FAILURE() << "started on a removed device";
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::deviceNotFound);
        EXPECT_STREQ(e.what(), "The audio input device \"pulse:headset.monitor\" is not connected.");
    }
}

TEST_F(PulseInput, NonFiniteSamplesFromTheServerArriveAsSilence) {
    // A float sink passes a float stream's values through untouched, NaN included.
    auto index = server->pactl({"load-module", "module-null-sink", "sink_name=floaty", "rate=48000", "channels=1",
                                "format=float32le"});
    ASSERT_TRUE(index);
    const fs::path raw = server->folder() / "nan.raw";
    {
        std::vector<float> v(4800, 0.25f);
        for (std::size_t i = 0; i < v.size(); i += 3) v[i] = std::numeric_limits<float>::quiet_NaN();
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(v.data()),
                                                   static_cast<std::streamsize>(v.size() * sizeof(float)));
    }
    Take take;
    input->start({std::string("pulse:floaty.monitor"), 0, 0, 512}, take.handler());
    ASSERT_TRUE(PulseServer::wait(desktoptest::spawnProgram(
        {"pacat", "--playback", "--device=floaty", "--format=float32le", "--rate=48000", "--channels=1", "--raw",
         raw.string()})));
    std::this_thread::sleep_for(300ms);
    input->stop();
    const auto samples = take.copy();
    std::size_t replaced = 0, signal = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(std::isfinite(samples[i])) << i;
        if (samples[i] == 0.25f) ++signal;
        // Where a NaN was: silence between two of the signal's samples.
        if (i > 0 && i + 1 < samples.size() && samples[i] == 0.0f && samples[i - 1] == 0.25f && samples[i + 1] == 0.25f)
            ++replaced;
    }
    EXPECT_GT(signal, 2000u);
    EXPECT_GT(replaced, 1000u);
}

TEST_F(PulseInput, TheSystemInputTakesTheSoundServerWhenOneAnswers) {
    const auto chosen = openSystemAudioInput("Wendlow tests");
    EXPECT_EQ(chosen.path, AudioInputPath::soundServer);
    ASSERT_TRUE(chosen.input);
    ASSERT_TRUE(chosen.input->defaultDevice());
    EXPECT_EQ(chosen.input->defaultDevice()->uid, "pulse:vsink.monitor");
    EXPECT_EQ(openSystemAudioInput("Wendlow tests", AudioInputPath::portAudio).path, AudioInputPath::portAudio);
}

TEST(SystemAudioInput, TakesPortAudioWhereNoServerAnswers) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/wendlow-no-server", 1);
    const auto started = std::chrono::steady_clock::now();
    const auto chosen = openSystemAudioInput("Wendlow tests");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(chosen.path, AudioInputPath::portAudio);
    const auto forced = openSystemAudioInput("Wendlow tests", AudioInputPath::soundServer);
    EXPECT_EQ(forced.path, AudioInputPath::soundServer);
    EXPECT_TRUE(forced.input->devices().empty());
    try {
        forced.input->start({}, [](const CaptureBuffer&) {});
        ADD_FAILURE() << "started with no server";
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::noDevice);
    }
    if (old) setenv("PULSE_SERVER", saved.c_str(), 1);
    else unsetenv("PULSE_SERVER");
}

TEST(SystemAudioInput, NamesThePathsAsUsersWriteThem) {
    EXPECT_EQ(audioInputPath("pulse"), AudioInputPath::soundServer);
    EXPECT_EQ(audioInputPath("PulseAudio"), AudioInputPath::soundServer);
    EXPECT_EQ(audioInputPath("portaudio"), AudioInputPath::portAudio);
    EXPECT_EQ(audioInputPath("ALSA"), AudioInputPath::portAudio);
    EXPECT_EQ(audioInputPath("jack"), std::nullopt);
    EXPECT_EQ(audioInputPath(""), std::nullopt);
}
