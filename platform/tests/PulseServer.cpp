#include "PulseServer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <arpa/inet.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace desktoptest {

namespace fs = std::filesystem;

namespace {

// Starts argv with stdout to `out` (-1: /dev/null) and stderr to /dev/null; returns the pid.
int startChild(const std::vector<std::string>& argv, int out = -1, const std::vector<std::string>& env = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        // A test that crashes or is killed at its time limit takes its server and players along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(null, 2);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

bool PulseServer::wait(int pid) {
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<PulseServer> PulseServer::start(std::string& error, SoundServer kind) {
    std::unique_ptr<PulseServer> s(new PulseServer());
    s->kind_ = kind;
    char pattern[] = "/tmp/wendlow-pulse-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = "no temporary folder";
        return nullptr;
    }
    s->dir_ = pattern;
    fs::create_directories(s->dir_ / "run");
    chmod((s->dir_ / "run").c_str(), 0700);
    if (kind == SoundServer::pulseaudio) {
        s->socket_ = (s->dir_ / "native").string();
        std::ofstream(s->dir_ / "pa.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                         << s->socket_
                                         << "\n"
                                            "load-module module-null-sink sink_name=vsink rate="
                                         << rate
                                         << " channels=1 sink_properties=device.description=Virtual-Microphone\n"
                                            "set-default-sink vsink\n"
                                            "set-default-source vsink.monitor\n";
    } else {
        s->socket_ = (s->dir_ / "run" / "pulse" / "native").string();
    }
    if (const char* old = std::getenv("PULSE_SERVER")) {
        s->hadServer_ = true;
        s->savedServer_ = old;
    }
    setenv("PULSE_SERVER", ("unix:" + s->socket_).c_str(), 1);
    if (!s->launch(error)) return nullptr;
    return s;
}

bool PulseServer::launch(std::string& error) {
    // A session bus of the server's own: the daemons never reach the desktop's (WirePlumber
    // ends without one).
    const std::vector<std::string> env{"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                       "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                       "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "bus").string()};
    const char* name = kind_ == SoundServer::pulseaudio ? "pulseaudio" : "pipewire-pulse";
    if (kind_ == SoundServer::pulseaudio) {
        daemons_.push_back(startChild({"pulseaudio", "-n", "-F", (dir_ / "pa.pa").string(), "--exit-idle-time=-1",
                                       "--daemonize=no", "--use-pid-file=no", "--disallow-exit"},
                                      -1, env));
    } else {
        // The bus, PipeWire, its session manager and its PulseAudio server, each once the one before
        // it listens.
        std::error_code ec;
        fs::remove(dir_ / "bus", ec);
        daemons_.push_back(startChild(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + (dir_ / "bus").string()}, -1,
            env));
        if (!waitFor(dir_ / "bus", std::chrono::seconds(10))) {
            error = "dbus-daemon did not start";
            return false;
        }
        daemons_.push_back(startChild({"pipewire"}, -1, env));
        if (!waitFor(dir_ / "run" / "pipewire-0", std::chrono::seconds(10))) {
            error = "pipewire did not start (is it installed?)";
            return false;
        }
        daemons_.push_back(startChild({"wireplumber"}, -1, env));
        daemons_.push_back(startChild({"pipewire-pulse"}, -1, env));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (int& pid : daemons_) {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                error = "a daemon of " + std::string(name) + " exited at start (is it installed?)";
                return false;
            }
        }
        if (pactl({"info"})) {
            if (kind_ == SoundServer::pipewire &&
                (!pactl({"load-module", "module-null-sink", "sink_name=vsink", "rate=" + std::to_string(rate),
                         "channels=1", "sink_properties=device.description=Virtual-Microphone"}) ||
                 !pactl({"set-default-sink", "vsink"}) || !pactl({"set-default-source", "vsink.monitor"}))) {
                error = "the null sink could not be made";
                return false;
            }
            if (keepRunning("vsink", deadline)) return true;
            error = "the null sink's latency stayed high";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = std::string(name) + " did not answer within 10 s";
    return false;
}

bool PulseServer::waitFor(const fs::path& path, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::error_code ec;
    while (!fs::exists(path, ec)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void PulseServer::halt() {
    for (int pid : roomTones_) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    roomTones_.clear();
    // The last started first: the PulseAudio server before the daemons it talks to.
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
        const int pid = *it;
        if (pid <= 0) continue;
        kill(pid, SIGCONT);  // a test that failed while the server was paused
        kill(pid, SIGTERM);
        for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    daemons_.clear();
}

bool PulseServer::restart(std::string& error) {
    halt();
    std::error_code ec;
    fs::remove(socket_, ec);
    return launch(error);
}

bool PulseServer::keepRunning(const std::string& sink, std::chrono::steady_clock::time_point deadline) {
    // A microphone delivers all the time; an idle null sink gives its monitor nothing, and a
    // fresh one renders up to 2 s ahead. A silent stream keeps the sink running, and once its
    // low latency took over the monitor hears what is played now, now: a quiet room.
    roomTones_.push_back(startChild({"pacat", "--playback", "--device=" + sink, "--raw", "--format=s16le", "--rate=48000",
                                "--channels=1", "--latency-msec=20", "/dev/zero"}));
    while (std::chrono::steady_clock::now() < deadline) {
        const auto sinks = pactl({"list", "sinks"}).value_or("");
        const auto named = sinks.find("\tName: " + sink + "\n");
        if (kind_ == SoundServer::pipewire) {
            // PipeWire renders what is played at once; the tone runs once the sink does. A sink's
            // block opens with "Sink #", its state before its name.
            const auto block = named == std::string::npos ? named : sinks.rfind("Sink #", named);
            const auto state = block == std::string::npos ? block : sinks.find("\tState: ", block);
            if (state != std::string::npos && state < named && sinks.compare(state + 8, 7, "RUNNING") == 0) return true;
        } else {
            const auto at = named == std::string::npos ? named : sinks.find("\tLatency: ", named);
            if (at != std::string::npos && std::strtol(sinks.c_str() + at + 10, nullptr, 10) < 50000) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::optional<std::string> PulseServer::addSink(const std::string& name, int channels, const std::string& properties) {
    std::string props = "device.description=" + name;
    if (!properties.empty()) props += " " + properties;
    auto index = pactl({"load-module", "module-null-sink", "sink_name=" + name, "rate=48000",
                        "channels=" + std::to_string(channels), "sink_properties='" + props + "'"});
    if (!index) return std::nullopt;
    while (!index->empty() && std::isspace(static_cast<unsigned char>(index->back()))) index->pop_back();
    if (!keepRunning(name, std::chrono::steady_clock::now() + std::chrono::seconds(10))) return std::nullopt;
    return index;
}

void PulseServer::pause() const {
    if (!daemons_.empty() && daemons_.back() > 0) kill(daemons_.back(), SIGSTOP);
}

void PulseServer::resume() const {
    if (!daemons_.empty() && daemons_.back() > 0) kill(daemons_.back(), SIGCONT);
}

PulseServer::~PulseServer() {
    halt();
    if (hadServer_) setenv("PULSE_SERVER", savedServer_.c_str(), 1);
    else unsetenv("PULSE_SERVER");
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::optional<std::string> PulseServer::pactl(const std::vector<std::string>& args) const {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int pid = startChild(argv, fds[1]);
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    if (!wait(pid)) return std::nullopt;
    return out;
}

int PulseServer::play(const fs::path& wav, const std::optional<std::string>& sink) const {
    // A quarter second of buffer: a player starved of CPU for a moment must not put gaps of
    // silence into what the microphone hears.
    std::vector<std::string> argv{"paplay", "--latency-msec=250"};
    if (sink) argv.push_back("--device=" + *sink);
    argv.push_back(wav.string());
    return startChild(argv);
}

int spawnProgram(const std::vector<std::string>& argv) { return startChild(argv); }

namespace {
struct Shared {
    std::unique_ptr<PulseServer> server;
    std::optional<SoundServer> failedKind;
    std::string failure;
};
Shared& shared() {
    static Shared s;
    return s;
}
}  // namespace

PulseServer* sharedServer(SoundServer kind, std::string& error) {
    auto& s = shared();
    if (s.server && s.server->kind() == kind) return s.server.get();
    if (s.failedKind == kind) {
        error = s.failure;
        return nullptr;
    }
    s.server.reset();
    s.server = PulseServer::start(error, kind);
    if (!s.server) {
        s.failedKind = kind;
        s.failure = error;
    }
    return s.server.get();
}

void releaseSharedServer() {
    auto& s = shared();
    s.server.reset();
    s.failedKind.reset();
}

void writeWav(const fs::path& path, const std::vector<float>& samples, int rate, int channels) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels) * 2);
    u16(static_cast<std::uint16_t>(2 * channels));
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (float v : samples) {
        const float c = std::fmax(-1.0f, std::fmin(1.0f, v));
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))));
    }
}

Match bestMatch(const std::vector<float>& haystack, const std::vector<float>& needle) {
    Match best;
    if (needle.empty() || haystack.size() < needle.size()) return best;
    double needleEnergy = 0;
    for (float v : needle) needleEnergy += double(v) * v;
    for (std::size_t lag = 0; lag + needle.size() <= haystack.size(); ++lag) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < needle.size(); ++i) {
            dot += double(haystack[lag + i]) * needle[i];
            energy += double(haystack[lag + i]) * haystack[lag + i];
        }
        if (energy <= 0) continue;
        const double c = dot / std::sqrt(energy * needleEnergy);
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

namespace {

bool readAll(int fd, void* data, std::size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    return addr;
}

}  // namespace

SlowStreamProxy::SlowStreamProxy(const fs::path& at, std::string server, std::chrono::milliseconds hold)
    : path_(at), server_(std::move(server)), hold_(hold) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto addr = unixAddress(path_.string());
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener_, 1) != 0)
        ADD_FAILURE() << "the proxy cannot listen on " << path_;
    accepting_ = std::thread([this] { serve(); });
}

SlowStreamProxy::~SlowStreamProxy() {
    shutdown(listener_, SHUT_RDWR);
    if (int fd = client_.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
    if (int fd = upstream_.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
    accepting_.join();
    for (int fd : {listener_, client_.load(), upstream_.load()})
        if (fd >= 0) close(fd);
}

void SlowStreamProxy::serve() {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    client_ = client;
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    upstream_ = server;
    const auto addr = unixAddress(server_);
    if (connect(server, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        shutdown(client, SHUT_RDWR);
        return;
    }
    std::thread answers([client, server] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(server, buffer, sizeof(buffer));
            if (n <= 0 || !writeAll(client, buffer, static_cast<std::size_t>(n))) break;
        }
        shutdown(client, SHUT_RDWR);
    });
    toServer(client, server);
    shutdown(server, SHUT_RDWR);
    answers.join();
}

void SlowStreamProxy::toServer(int client, int server) const {
    // The native protocol's frames: five 32-bit words (length, channel, offset, offset, flags),
    // then the payload; a command (channel ~0) opens with its number as a tagged 32-bit value.
    constexpr uint32_t commandChannel = 0xffffffffu;
    constexpr uint32_t createRecordStream = 5;
    std::vector<char> payload;
    for (;;) {
        uint32_t header[5];
        if (!readAll(client, header, sizeof(header))) return;
        payload.resize(ntohl(header[0]));
        if (!readAll(client, payload.data(), payload.size())) return;
        if (ntohl(header[1]) == commandChannel && payload.size() >= 5 && payload[0] == 'L') {
            uint32_t command = 0;
            std::memcpy(&command, payload.data() + 1, sizeof(command));
            if (ntohl(command) == createRecordStream) std::this_thread::sleep_for(hold_);
        }
        if (!writeAll(server, header, sizeof(header)) || !writeAll(server, payload.data(), payload.size())) return;
    }
}

}  // namespace desktoptest
