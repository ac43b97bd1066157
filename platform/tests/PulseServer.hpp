#pragma once

// A private PulseAudio daemon for the microphone tests: a null sink "vsink" whose monitor is
// the default source, so that whatever a test plays into the sink (play()) is what a program
// recording the default source hears. Started by a test, stopped by its pid when the object
// goes; while it runs PULSE_SERVER points this process (and the children it starts) at it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace desktoptest {

// Which program serves the PulseAudio protocol: PulseAudio itself, or PipeWire's server.
enum class SoundServer { pulseaudio, pipewire };

class PulseServer {
public:
    // The running server, or nullptr (with the reason in `error`) when it can't be started.
    static std::unique_ptr<PulseServer> start(std::string& error, SoundServer kind = SoundServer::pulseaudio);
    // The same on PipeWire's PulseAudio server (pipewire, wireplumber, pipewire-pulse), as newer
    // desktops run it.
    static std::unique_ptr<PulseServer> startPipeWire(std::string& error) { return start(error, SoundServer::pipewire); }
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    static constexpr int rate = 48000;  // the sink's rate, mono

    SoundServer kind() const { return kind_; }
    // Stops the server's processes by their pids and starts them again on the same socket with
    // the default sink and source of a fresh start (sinks added since are gone): a sound server
    // restarted while a program runs. False (with the reason) when it does not answer again.
    bool restart(std::string& error);
    const std::filesystem::path& folder() const { return dir_; }
    // The server's own socket.
    const std::string& socket() const { return socket_; }
    // Stops the daemon where it is (SIGSTOP) and lets it go on (SIGCONT): a server that stalls.
    void pause() const;
    void resume() const;
    // Runs pactl against the server; its standard output, absent when it fails.
    std::optional<std::string> pactl(const std::vector<std::string>& args) const;
    // Starts paplay on `wav` into `sink` (absent: the default sink); returns its pid.
    int play(const std::filesystem::path& wav, const std::optional<std::string>& sink = std::nullopt) const;
    // Loads another null sink (48 kHz, `channels` channels, described as `name`, with the sink
    // `properties` "key=value key=value" too) with its own quiet room tone, so that its monitor
    // "name.monitor" is one more microphone; returns the module index to unload.
    std::optional<std::string> addSink(const std::string& name, int channels = 1, const std::string& properties = {});
    // Waits for a child started by play(); true when it ended with status 0.
    static bool wait(int pid);

private:
    PulseServer() = default;
    bool launch(std::string& error);
    void halt();
    static bool waitFor(const std::filesystem::path& path, std::chrono::milliseconds bound);
    // Plays silence into `sink` and waits until the sink renders what is played now, now.
    bool keepRunning(const std::string& sink, std::chrono::steady_clock::time_point deadline);
    std::filesystem::path dir_;
    std::string socket_;
    std::string savedServer_;
    bool hadServer_ = false;
    SoundServer kind_ = SoundServer::pulseaudio;
    std::vector<int> daemons_;  // the server's processes, in the order they were started
    std::vector<int> roomTones_;
};

// One server for the tests of a suite: started by the first test that asks, kept for the next
// ones (one of another kind replaces it) until releaseSharedServer() (TearDownTestSuite). A
// server that failed to start is not tried again: nullptr with the same `error`.
PulseServer* sharedServer(SoundServer kind, std::string& error);
void releaseSharedServer();

// Stands between one client and the server on a socket of its own and passes every byte on,
// but holds the client's request to create a record stream for `hold` first: a server that is
// slow to create streams. Point PULSE_SERVER at address() while the client connects.
class SlowStreamProxy {
public:
    SlowStreamProxy(const std::filesystem::path& at, std::string server, std::chrono::milliseconds hold);
    ~SlowStreamProxy();
    SlowStreamProxy(const SlowStreamProxy&) = delete;
    SlowStreamProxy& operator=(const SlowStreamProxy&) = delete;
    std::string address() const { return "unix:" + path_.string(); }

private:
    void serve();
    void toServer(int client, int server) const;
    std::filesystem::path path_;
    std::string server_;
    std::chrono::milliseconds hold_;
    int listener_ = -1;
    std::atomic<int> client_{-1};
    std::atomic<int> upstream_{-1};
    std::thread accepting_;
};

// Starts a program with no input and its output dropped; returns its pid (for PulseServer::wait).
int spawnProgram(const std::vector<std::string>& argv);

// Writes 16-bit samples (-1..1, interleaved when `channels` > 1) as a WAV file.
void writeWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate, int channels = 1);

// The lag at which `needle` matches `haystack` best, and the normalised correlation there (1: the
// same shape).
struct Match {
    std::size_t lag = 0;
    double correlation = 0;
};
Match bestMatch(const std::vector<float>& haystack, const std::vector<float>& needle);

// How many takes a test records before it calls the start of a recording lost: the null
// sink's monitor, the stand-in microphone, now and then drops a stretch on a loaded machine,
// while a fault of the input loses the start every time.
inline constexpr int takeAttempts = 3;

}  // namespace desktoptest

// The suite's shared server (see sharedServer) into `server`, a PulseServer*.
#define WENDLOW_SHARED_SOUND_SERVER(server, kind)                                            \
    do {                                                                                     \
        std::string soundError_;                                                             \
        server = ::desktoptest::sharedServer(kind, soundError_);                             \
        if (!server) {                                                                       \
            if (std::getenv("CI")) FAIL() << "no private sound server: " << soundError_;     \
            GTEST_SKIP() << "no private sound server: " << soundError_;                      \
        }                                                                                    \
    } while (0)

// Where the tests run in CI the server must start; elsewhere a machine without it skips.
#define WENDLOW_START_SOUND_SERVER(server, kind)                                            \
    do {                                                                                     \
        std::string soundError_;                                                             \
        server = ::desktoptest::PulseServer::start(soundError_, kind);                       \
        if (!server) {                                                                       \
            if (std::getenv("CI")) FAIL() << "no private sound server: " << soundError_;     \
            GTEST_SKIP() << "no private sound server: " << soundError_;                      \
        }                                                                                    \
    } while (0)

#define WENDLOW_START_PULSE(server)                                                          \
    do {                                                                                     \
        std::string pulseError_;                                                             \
        server = ::desktoptest::PulseServer::start(pulseError_);                             \
        if (!server) {                                                                       \
            if (std::getenv("CI")) FAIL() << "no private PulseAudio server: " << pulseError_; \
            GTEST_SKIP() << "no private PulseAudio server: " << pulseError_;                 \
        }                                                                                    \
    } while (0)

#define WENDLOW_START_PIPEWIRE(server) WENDLOW_START_SOUND_SERVER(server, ::desktoptest::SoundServer::pipewire)
