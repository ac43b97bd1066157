#include "platform/Audio/PortAudioLibrary.hpp"

#include "platform/SystemLog.hpp"

#include <portaudio.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::portaudio {

namespace {

// One start-up on its worker thread; shared with the caller that may stop waiting for it.
struct Attempt {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    PaError result = paNoError;
};

struct Library {
    std::mutex mutex;                  // serialises start-ups and shut-downs
    std::shared_ptr<Attempt> stuck;    // a start-up that outlived its bound and has not returned
    std::string stuckProblem;
};

Library& library() {
    static Library* instance = new Library();  // outlives a worker that returns at exit
    return *instance;
}

std::string stuckMessage(std::chrono::milliseconds bound) {
    const std::string folder = "/dev/shm/jack_db-" + std::to_string(::getuid());
    return "The sound system did not start within " + std::to_string(bound.count()) +
           " ms: PortAudio is waiting on the JACK client library, most likely on a lock a killed JACK program left in " +
           folder + ". Quit every JACK program and remove " + folder +
           " (or run a sound server such as PulseAudio or PipeWire), then try again.";
}

}  // namespace

std::optional<std::string> initialise(std::chrono::milliseconds bound) {
    auto& lib = library();
    std::lock_guard lock(lib.mutex);
    if (lib.stuck) {
        std::lock_guard attempt(lib.stuck->mutex);
        if (!lib.stuck->done) return lib.stuckProblem;
    }
    if (lib.stuck) {
        // The stuck start-up came back after all; nobody uses what it started.
        if (lib.stuck->result == paNoError) Pa_Terminate();
        lib.stuck.reset();
    }
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt] {
        const PaError result = Pa_Initialize();
        std::lock_guard guard(attempt->mutex);
        attempt->result = result;
        attempt->done = true;
        attempt->cv.notify_all();
    }).detach();
    std::unique_lock wait(attempt->mutex);
    if (!attempt->cv.wait_for(wait, bound, [&] { return attempt->done; })) {
        lib.stuck = attempt;
        lib.stuckProblem = stuckMessage(bound);
        SystemLog::shared().log("com.corvenith.wendlow", "audio", SystemLog::Level::error, lib.stuckProblem);
        return lib.stuckProblem;
    }
    if (attempt->result != paNoError)
        return std::string("PortAudio could not start: ") + Pa_GetErrorText(attempt->result) + ".";
    return std::nullopt;
}

void terminate() {
    std::lock_guard lock(library().mutex);
    Pa_Terminate();
}

}  // namespace platform::portaudio
