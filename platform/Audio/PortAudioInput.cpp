#include "platform/Audio/PortAudioInput.hpp"

#include "platform/Audio/FiniteSamples.hpp"
#include "platform/Audio/PortAudioLibrary.hpp"
#include "platform/Audio/UdevSoundWatcher.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <map>
#include <optional>
#include <string>
#include <mutex>

namespace platform {

namespace {

// ALSA and JACK print their probing failures (no card, no server) to standard error while
// PortAudio enumerates; on a machine without sound that is pages of noise for a normal case.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}

struct Entry {
    PaDeviceIndex index = paNoDevice;
    AudioDevice device;
};

}  // namespace

bool portAudioLooksBuiltIn(const std::string& hostApi, const std::string& name) {
    // ALSA names the hardware of a card "<card>: <device> (hw:C,D)"; USB and Bluetooth
    // devices say so in the card name, and the loopback card hears what is played into it.
    if (hostApi != "ALSA" || name.find("(hw:") == std::string::npos) return false;
    for (const char* external : {"USB", "usb", "Bluetooth", "BT", "HDMI", "Loopback"})
        if (name.find(external) != std::string::npos) return false;
    return true;
}

struct PortAudioInput::Impl {
    mutable std::mutex mutex;
    std::chrono::milliseconds startBound = portaudio::defaultBound;
    bool initialised = false;
    std::optional<std::string> startProblem;  // why the last start-up of PortAudio failed
    PaStream* stream = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    CaptureFormat format;
    BufferHandler onBuffer;
    Handler onInterrupted;
    Handler onConfiguration;
    std::vector<float> scratch;  // the callback's copy of a block with non-finite samples
    std::shared_ptr<DeviceWatcher> watcher;
    bool watching = false;
    bool reporting = false;  // the watcher runs and sees the machine's changes
    // Set by the watcher: the device list PortAudio read is out of date. Without a watcher
    // every listing and start reads it again (slow: a few hundred ms with the ALSA plugins).
    std::atomic<bool> stale{true};

    // On the watcher's thread: the current handler, called outside the lock (it may list
    // the devices or restart the stream).
    void devicesChanged() {
        stale = true;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            handler = onConfiguration;
        }
        if (handler) handler();
    }

    ~Impl() {
        close();
        if (initialised) portaudio::terminate();
    }

    void initialise(bool refresh) {
        if (initialised && !refresh) return;
        if (initialised && reporting && !stale) return;  // nothing changed since the last read
        if (initialised) {
            if (stream) return;  // keep the running stream's view of the devices
            portaudio::terminate();
            initialised = false;
        }
        static std::once_flag quiet;
        std::call_once(quiet, [] {
            snd_lib_error_set_handler(&quietAlsa);
            jack_set_error_function(&quietJack);
            jack_set_info_function(&quietJack);
        });
        stale = false;
        startProblem = portaudio::initialise(startBound);
        initialised = !startProblem;
    }

    // The error of a start while PortAudio is not running.
    AudioInputError notStarted() const {
        if (startProblem) return AudioInputError(AudioInputFailure::soundSystemFailed, 0, *startProblem);
        return AudioInputError(AudioInputFailure::noDevice);
    }

    std::vector<Entry> list() {
        std::vector<Entry> out;
        if (!initialised) return out;
        const PaDeviceIndex count = Pa_GetDeviceCount();
        std::map<std::string, int> seen;
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || info->maxInputChannels < 1 || !info->name) continue;
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            const std::string hostApi = api && api->name ? api->name : "audio";
            std::string uid = hostApi + ":" + info->name;
            if (int n = ++seen[uid]; n > 1) uid += "#" + std::to_string(n);
            Entry e;
            e.index = i;
            e.device = AudioDevice{audioDeviceKey(uid), uid, info->name, info->maxInputChannels,
                                   info->defaultSampleRate, portAudioLooksBuiltIn(hostApi, info->name)};
            out.push_back(std::move(e));
        }
        return out;
    }

    std::optional<Entry> find(const std::optional<std::string>& uid) {
        auto all = list();
        if (!uid) {
            const PaDeviceIndex def = initialised ? Pa_GetDefaultInputDevice() : paNoDevice;
            for (auto& e : all)
                if (e.index == def) return e;
            return std::nullopt;
        }
        for (auto& e : all)
            if (e.device.uid == *uid) return e;
        return std::nullopt;
    }

    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (input && frames > 0 && self->onBuffer) {
            const std::size_t count = frames * static_cast<std::size_t>(self->format.channels);
            const float* samples = finiteSamples(static_cast<const float*>(input), count, self->scratch);
            self->onBuffer(CaptureBuffer{samples, frames, self->format});
        }
        return paContinue;
    }

    static void finished(void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->stopping.load()) return;
        // The stream ended on its own: the device failed or went away.
        self->running = false;
        if (self->onInterrupted) self->onInterrupted();
    }

    void close() {
        if (!stream) return;
        stopping = true;
        Pa_StopStream(stream);
        Pa_CloseStream(stream);
        stream = nullptr;
        running = false;
        stopping = false;
        onBuffer = nullptr;
        onInterrupted = nullptr;
    }
};

PortAudioInput::PortAudioInput() : PortAudioInput(std::make_shared<UdevSoundWatcher>()) {}

PortAudioInput::PortAudioInput(std::shared_ptr<DeviceWatcher> watcher, std::chrono::milliseconds startBound)
    : impl_(std::make_unique<Impl>()) {
    impl_->watcher = std::move(watcher);
    impl_->startBound = startBound;
}

PortAudioInput::~PortAudioInput() {
    // No change call may reach the input once it is gone.
    if (impl_->watcher) impl_->watcher->stop();
}

std::vector<AudioDevice> PortAudioInput::devices() {
    std::lock_guard lock(impl_->mutex);
    impl_->initialise(true);
    std::vector<AudioDevice> out;
    for (auto& e : impl_->list()) out.push_back(std::move(e.device));
    return out;
}

std::optional<AudioDevice> PortAudioInput::defaultDevice() {
    std::lock_guard lock(impl_->mutex);
    impl_->initialise(false);
    auto e = impl_->find(std::nullopt);
    if (!e) return std::nullopt;
    return e->device;
}

std::optional<CaptureFormat> PortAudioInput::deviceFormat(const std::optional<std::string>& uid) {
    std::lock_guard lock(impl_->mutex);
    impl_->initialise(false);
    auto e = impl_->find(uid);
    if (!e) return std::nullopt;
    return CaptureFormat{e->device.sampleRate, std::min(e->device.inputChannels, 2)};
}

CaptureFormat PortAudioInput::start(const AudioStartRequest& request, BufferHandler onBuffer, Handler onInterrupted) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stream) throw AudioInputError(AudioInputFailure::alreadyRunning);
    impl_->initialise(true);
    if (!impl_->initialised) throw impl_->notStarted();
    auto entry = impl_->find(request.deviceUid);
    if (!entry && impl_->reporting) {
        // A device the watcher has not reported yet: read the list once more.
        impl_->stale = true;
        impl_->initialise(true);
        if (!impl_->initialised) throw impl_->notStarted();
        entry = impl_->find(request.deviceUid);
    }
    if (!entry) {
        if (impl_->list().empty()) throw AudioInputError(AudioInputFailure::noDevice);
        if (!request.deviceUid) throw AudioInputError(AudioInputFailure::noDevice);
        throw AudioInputError(AudioInputFailure::deviceNotFound, 0, *request.deviceUid);
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(entry->index);
    PaStreamParameters params{};
    params.device = entry->index;
    // Many-channel interfaces are opened with the first two channels; callers use the first.
    params.channelCount = request.channels > 0 ? request.channels : std::min(entry->device.inputChannels, 2);
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info ? info->defaultLowInputLatency : 0.02;
    const double rate = request.sampleRate > 0 ? request.sampleRate : entry->device.sampleRate;

    impl_->format = CaptureFormat{rate, params.channelCount};
    // Room for blocks several times the asked size, so that the callback does not allocate.
    impl_->scratch.assign(request.framesPerBuffer * static_cast<std::size_t>(params.channelCount) * 8, 0.0f);
    impl_->onBuffer = std::move(onBuffer);
    impl_->onInterrupted = std::move(onInterrupted);
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, &params, nullptr, rate, static_cast<unsigned long>(request.framesPerBuffer),
                                paClipOff, &Impl::callback, impl_.get());
    if (err != paNoError) {
        impl_->onBuffer = nullptr;
        impl_->onInterrupted = nullptr;
        throw AudioInputError(AudioInputFailure::openFailed, err, Pa_GetErrorText(err));
    }
    Pa_SetStreamFinishedCallback(stream, &Impl::finished);
    impl_->stream = stream;
    err = Pa_StartStream(stream);
    if (err != paNoError) {
        impl_->close();
        throw AudioInputError(AudioInputFailure::startFailed, err, Pa_GetErrorText(err));
    }
    impl_->running = true;
    return impl_->format;
}

void PortAudioInput::stop() {
    std::lock_guard lock(impl_->mutex);
    impl_->close();
}

bool PortAudioInput::isRunning() const {
    return impl_->running.load();
}

void PortAudioInput::setConfigurationChangeHandler(Handler handler) {
    bool startWatching = false;
    {
        std::lock_guard lock(impl_->mutex);
        startWatching = handler && !impl_->watching && impl_->watcher;
        if (startWatching) impl_->watching = true;
        impl_->onConfiguration = std::move(handler);
    }
    // Clearing the handler leaves the watcher running (it may be this very thread); changes
    // then reach no one.
    if (startWatching) {
        Impl* impl = impl_.get();
        impl_->watcher->start([impl] { impl->devicesChanged(); });
        // Where udev can't be watched (some containers) changes go unseen: read the list every time.
        auto* udev = dynamic_cast<UdevSoundWatcher*>(impl_->watcher.get());
        std::lock_guard lock(impl_->mutex);
        impl_->reporting = !udev || udev->isAvailable();
    }
}

}  // namespace platform
