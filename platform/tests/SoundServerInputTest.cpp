// The microphone on what real machines run: PulseAudio and PipeWire's PulseAudio server, one
// private server per suite. A stereo source whose channels differ, a sink's monitor that carries
// a laptop's properties, and a server that is stopped and started again while the input lives.

#include "PulseServer.hpp"
#include "platform/Audio/PortAudioInput.hpp"
#include "platform/Audio/PortAudioOutput.hpp"
#include "platform/Audio/PulseAudioInput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using namespace platform;
using desktoptest::PulseServer;
using desktoptest::SoundServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace sound_server_input_test {
namespace {

// Every channel a stream delivered, and its frame counts.
struct Take {
    std::mutex mutex;
    std::vector<std::vector<float>> channels;
    std::size_t frames = 0;
    CaptureFormat format;

    AudioInput::BufferHandler handler() {
        return [this](const CaptureBuffer& b) {
            std::lock_guard lock(mutex);
            format = b.format;
            channels.resize(static_cast<std::size_t>(b.format.channels));
            for (int c = 0; c < b.format.channels; ++c)
                for (std::size_t i = 0; i < b.frames; ++i) channels[static_cast<std::size_t>(c)].push_back(b.at(i, c));
            frames += b.frames;
        };
    }
};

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
    bool waitPast(int seen, std::chrono::milliseconds timeout = 5000ms) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return count > seen; });
    }
};

// Noise no lag of itself resembles: any match is the recording's own start.
std::vector<float> noise(std::size_t frames, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, 0.2f);
    std::vector<float> out(frames);
    for (auto& v : out) v = dist(gen);
    return out;
}

std::vector<float> slice(const std::vector<float>& v, std::size_t from, std::size_t n) {
    if (from >= v.size()) return {};
    n = std::min(n, v.size() - from);
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

std::string serverName(const ::testing::TestParamInfo<SoundServer>& info) {
    return info.param == SoundServer::pulseaudio ? "PulseAudio" : "PipeWire";
}

class SoundServerInput : public ::testing::TestWithParam<SoundServer> {
protected:
    static void TearDownTestSuite() { desktoptest::releaseSharedServer(); }

    void SetUp() override {
        WENDLOW_SHARED_SOUND_SERVER(server_, GetParam());
        input = std::make_unique<PulseAudioInput>("Wendlow tests");
        ASSERT_TRUE(input->connected());
    }
    void TearDown() override {
        input.reset();
        // The next test of the suite finds the server as it was started.
        if (server_)
            for (auto it = modules.rbegin(); it != modules.rend(); ++it) server_->pactl({"unload-module", *it});
    }

    PulseServer& server() { return *server_; }

    std::string load(const std::vector<std::string>& args) {
        auto index = server().pactl(args);
        EXPECT_TRUE(index.has_value()) << args[1];
        std::string out = index.value_or("");
        while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
        if (!out.empty()) modules.push_back(out);
        return out;
    }
    void addSink(const std::string& name, int channels, const std::string& properties = {}) {
        auto index = server().addSink(name, channels, properties);
        ASSERT_TRUE(index.has_value()) << name;
        modules.push_back(*index);
    }

    // Records `uid` while `wav` plays from the start of the take, until it ended and 300 ms more.
    void record(Take& take, const std::optional<std::string>& uid, const fs::path& wav,
                const std::optional<std::string>& sink = std::nullopt) {
        const auto format = input->start({uid, 0, 0, 512}, take.handler());
        EXPECT_EQ(format.sampleRate, PulseServer::rate);
        const int player = server().play(wav, sink);
        ASSERT_TRUE(PulseServer::wait(player));
        std::this_thread::sleep_for(300ms);
        input->stop();
    }

    // Whether a take of the default source holds `recording` whole from its first 100 ms on
    // (tried a few times: the stand-in microphone now and then drops a stretch on a loaded machine).
    ::testing::AssertionResult holdsTheWholeRecording(const std::vector<float>& recording) {
        const fs::path wav = server().folder() / "known.wav";
        desktoptest::writeWav(wav, recording, PulseServer::rate);
        const auto first = slice(recording, 0, PulseServer::rate / 10);
        desktoptest::Match match;
        double whole = 0;
        for (int attempt = 0; attempt < desktoptest::takeAttempts && (match.correlation <= 0.95 || whole <= 0.95);
             ++attempt) {
            Take take;
            record(take, std::nullopt, wav);
            if (take.channels.empty()) continue;
            match = desktoptest::bestMatch(take.channels[0], first);
            whole = desktoptest::bestMatch(slice(take.channels[0], match.lag, recording.size()), recording).correlation;
        }
        if (match.correlation <= 0.95) return ::testing::AssertionFailure() << "the first 100 ms are not in the take";
        if (whole <= 0.95) return ::testing::AssertionFailure() << "the take does not hold the whole recording";
        return ::testing::AssertionSuccess();
    }

    PulseServer* server_ = nullptr;
    std::unique_ptr<PulseAudioInput> input;
    std::vector<std::string> modules;
};

}  // namespace

TEST_P(SoundServerInput, TheTakeBeginsWithTheRecordingsFirstHundredMilliseconds) {
    EXPECT_TRUE(holdsTheWholeRecording(noise(PulseServer::rate * 6 / 10, 9501)));
}

// Left and right differ (two unrelated recordings): each arrives in its own channel, frame by
// frame at the same lag, and a frame is one sample of each channel.
TEST_P(SoundServerInput, AStereoSourceDeliversEachChannelFrameByFrame) {
    addSink("stereo", 2);
    const std::size_t frames = PulseServer::rate / 2;
    const auto left = noise(frames, 9511), right = noise(frames, 9512);
    std::vector<float> both(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        both[2 * i] = left[i];
        both[2 * i + 1] = right[i];
    }
    const fs::path wav = server().folder() / "stereo.wav";
    desktoptest::writeWav(wav, both, PulseServer::rate, 2);
    const std::string uid = std::string(PulseAudioInput::uidPrefix) + "stereo.monitor";
    EXPECT_EQ(input->deviceFormat(uid), (CaptureFormat{PulseServer::rate, 2}));

    desktoptest::Match l, r, swapped;
    double wholeLeft = 0, wholeRight = 0;
    std::size_t frameCount = 0, delivered = 0;
    for (int attempt = 0; attempt < desktoptest::takeAttempts && (l.correlation <= 0.95 || r.correlation <= 0.95 ||
                                                                  wholeLeft <= 0.95 || wholeRight <= 0.95);
         ++attempt) {
        Take take;
        record(take, uid, wav, "stereo");
        ASSERT_EQ(take.format, (CaptureFormat{PulseServer::rate, 2}));
        ASSERT_EQ(take.channels.size(), 2u);
        frameCount = take.frames;
        delivered = take.channels[0].size();
        l = desktoptest::bestMatch(take.channels[0], slice(left, 0, PulseServer::rate / 10));
        r = desktoptest::bestMatch(take.channels[1], slice(right, 0, PulseServer::rate / 10));
        swapped = desktoptest::bestMatch(take.channels[0], slice(right, 0, PulseServer::rate / 10));
        wholeLeft = desktoptest::bestMatch(slice(take.channels[0], l.lag, frames), left).correlation;
        wholeRight = desktoptest::bestMatch(slice(take.channels[1], l.lag, frames), right).correlation;
    }
    EXPECT_GT(l.correlation, 0.95) << "the left channel is not the left recording";
    EXPECT_GT(r.correlation, 0.95) << "the right channel is not the right recording";
    EXPECT_EQ(l.lag, r.lag) << "the channels are not frame by frame";
    EXPECT_LT(swapped.correlation, 0.3) << "the channels are mixed or swapped";
    EXPECT_GT(wholeLeft, 0.95);
    EXPECT_GT(wholeRight, 0.95);
    EXPECT_EQ(frameCount, delivered);
    // The take lasted the recording, 300 ms and the start-up: never twice as many frames.
    EXPECT_GE(frameCount, l.lag + frames);
    EXPECT_LT(frameCount, l.lag + frames + PulseServer::rate * 2);
}

// A laptop's own sound card names its bus and form factor; its sink's monitor (what the speakers
// play) and a source made from that monitor carry them too, yet neither is a microphone.
TEST_P(SoundServerInput, AMonitorWithALaptopsPropertiesIsNotTheBuiltInMicrophone) {
    const std::string laptop = "device.bus=pci device.form_factor=internal device.bus_path=pci-0000:00:1f.3";
    addSink("laptop", 2, laptop);
    load({"load-module", "module-remap-source", "source_name=laptopmic", "master=laptop.monitor",
          "source_properties='device.description=Laptop-Mic " + laptop + "'"});
    // The same source, claiming to be the card's own: the machine's microphone.
    load({"load-module", "module-remap-source", "source_name=laptopcard", "master=laptop.monitor",
          "source_properties='device.description=Laptop-Card device.class=sound " + laptop + "'"});
    const std::string card = std::string(PulseAudioInput::uidPrefix) + "laptopcard";
    const std::string monitor = std::string(PulseAudioInput::uidPrefix) + "laptop.monitor";
    const std::string remapped = std::string(PulseAudioInput::uidPrefix) + "laptopmic";
    std::vector<AudioDevice> devices;
    for (int i = 0; i < 50; ++i) {  // the remapped source appears a moment after its module loads
        devices = input->devices();
        if (std::count_if(devices.begin(), devices.end(),
                          [&](const AudioDevice& d) { return d.uid == remapped || d.uid == card; }) == 2)
            break;
        std::this_thread::sleep_for(20ms);
    }
    int seen = 0;
    for (const auto& d : devices) {
        if (d.uid != monitor && d.uid != remapped && d.uid != card) continue;
        ++seen;
        EXPECT_EQ(d.builtIn, d.uid == card) << d.uid << " (" << d.name << ")";
    }
    EXPECT_EQ(seen, 3);
    ASSERT_TRUE(server().pactl({"set-default-source", "laptop.monitor"}));
    std::optional<AudioDevice> def;
    for (int i = 0; i < 100 && (!def || def->uid != monitor); ++i) {  // PipeWire's session manager sets it a moment later
        if (i > 0) std::this_thread::sleep_for(20ms);
        def = input->defaultDevice();
    }
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->uid, monitor);
    EXPECT_FALSE(def->builtIn);
    EXPECT_TRUE(server().pactl({"set-default-source", "vsink.monitor"}));
}

// The sound server goes away while the input lives (an update, a crash, a user's restart) and
// comes back: the owner is told, and the next take records from the new server.
TEST_P(SoundServerInput, AServerStartedAgainIsConnectedAgainAndTheNextTakeRecords) {
    ASSERT_TRUE(holdsTheWholeRecording(noise(PulseServer::rate * 4 / 10, 9521)));
    Calls changes;
    input->setConfigurationChangeHandler(changes.handler());
    std::string error;
    ASSERT_TRUE(server().restart(error)) << error;
    EXPECT_TRUE(changes.waitPast(0)) << "the owner was not told that the server went away";
    EXPECT_TRUE(holdsTheWholeRecording(noise(PulseServer::rate * 4 / 10, 9522)))
        << "the take after the restart";
    EXPECT_TRUE(input->connected());
    const auto def = input->defaultDevice();
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->uid, std::string(PulseAudioInput::uidPrefix) + "vsink.monitor");
}

// Where no sound server answers at start-up the application records through PortAudio, over
// ALSA; where ALSA's own default goes to the server, PortAudio reaches it through the plugin.
// Its stream runs, delivers and stops, and its playback is heard on the server.
TEST_P(SoundServerInput, PortAudioThroughAlsasPluginRecordsAndPlays) {
    setenv("JACK_NO_START_SERVER", "1", 1);
    PortAudioInput pa(nullptr);
    const auto devices = pa.devices();
    const auto plugin = std::find_if(devices.begin(), devices.end(), [](const AudioDevice& d) { return d.name == "pulse"; });
    ASSERT_NE(plugin, devices.end()) << "ALSA's pulse plugin is not listed (libasound2-plugins)";
    EXPECT_FALSE(plugin->builtIn);
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t frames = 0;
    const auto format = pa.start({plugin->uid, 0, 1, 512}, [&](const CaptureBuffer& b) {
        std::lock_guard lock(mutex);
        frames += b.frames;
        arrived.notify_all();
    });
    EXPECT_EQ(format.channels, 1);
    EXPECT_TRUE(pa.isRunning());
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(arrived.wait_for(lock, 10s, [&] { return frames > 0; })) << "the stream delivered nothing";
    }
    pa.stop();
    EXPECT_FALSE(pa.isRunning());
    std::size_t afterStop = 0;
    {
        std::lock_guard lock(mutex);
        afterStop = frames;
    }
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(frames, afterStop) << "a buffer arrived after stop()";
    }

    // A second of a loud tone through PortAudio's playback, heard on the sink's monitor.
    Take heard;
    input->start({std::nullopt, 0, 0, 512}, heard.handler());
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * double(i) / 16000));
    std::atomic<bool> finished{false};
    auto playback = PortAudioOutput().play(tone, 16000, [&] { finished = true; });
    ASSERT_NE(playback, nullptr);
    for (int i = 0; i < 500 && !finished; ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);
    input->stop();
    playback.reset();
    EXPECT_TRUE(finished) << "the playback never finished";
    float loudest = 0;
    for (float v : heard.channels.empty() ? std::vector<float>() : heard.channels[0]) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.2f) << "PortAudio's playback was not heard";
}

// A server without a single source (every sink and microphone gone): no default device, and a
// take fails saying there is none.
TEST_P(SoundServerInput, AServerWithoutASourceHasNoDefaultAndATakeFindsNoDevice) {
    // PipeWire's session manager puts a stand-in sink (and its monitor) in place of the last one.
    if (GetParam() == SoundServer::pipewire) GTEST_SKIP() << "PipeWire always keeps a source";
    ASSERT_TRUE(server().pactl({"unload-module", "module-null-sink"}));
    // PipeWire's session manager takes the sources and the default away a moment later.
    std::vector<AudioDevice> devices{AudioDevice{}};
    std::optional<AudioDevice> def = AudioDevice{};
    for (int i = 0; i < 250 && (!devices.empty() || def); ++i) {
        if (i > 0) std::this_thread::sleep_for(20ms);
        devices = input->devices();
        def = input->defaultDevice();
    }
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(input->defaultDevice(), std::nullopt);
    EXPECT_EQ(input->deviceFormat(std::nullopt), std::nullopt);
    Take take;
    try {
        input->start({std::nullopt, 0, 0, 512}, take.handler());
        ADD_FAILURE() << "a take started without a source";
    } catch (const AudioInputError& e) {
        EXPECT_EQ(e.errorCase(), AudioInputFailure::noDevice);
    }
    EXPECT_FALSE(input->isRunning());
    std::string error;
    EXPECT_TRUE(server().restart(error)) << error;  // the next test finds the server as it was started
}

// One suite per server, so that each suite shares one server.
INSTANTIATE_TEST_SUITE_P(PulseAudio, SoundServerInput, ::testing::Values(SoundServer::pulseaudio), serverName);
INSTANTIATE_TEST_SUITE_P(PipeWire, SoundServerInput, ::testing::Values(SoundServer::pipewire), serverName);

}  // namespace sound_server_input_test
