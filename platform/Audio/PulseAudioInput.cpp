#include "platform/Audio/PulseAudioInput.hpp"

#include "platform/Audio/FiniteSamples.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Runs the calls meant for the owner (configuration changes, interruptions) on a thread of
// its own: never on the client's thread, where a handler that lists the devices or restarts
// the stream would wait on itself.
class Notifier {
public:
    Notifier() : thread_([this] { run(); }) {}
    ~Notifier() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return done_ || !jobs_.empty(); });
            if (done_) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool done_ = false;
    std::thread thread_;
};

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

bool isMachineMicrophone(const pa_source_info& info) {
    if (info.monitor_of_sink != PA_INVALID_INDEX) return false;
    // A sound card's source is of the class "sound"; a monitor, a filter or a remapped source
    // ("monitor", "filter", "abstract") hears what plays, or another source, and may still carry
    // the laptop card's bus and form factor it was made from.
    const std::string deviceClass = text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_CLASS));
    if (!deviceClass.empty() && deviceClass != "sound") return false;
    const std::string formFactor = text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR));
    if (formFactor == "internal") return true;
    if (!formFactor.empty()) return false;  // headset, webcam, microphone: plugged in
    const std::string bus = text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS));
    return bus == "pci" || bus == "platform";
}

AudioDevice toDevice(const pa_source_info& info) {
    const std::string uid = std::string(PulseAudioInput::uidPrefix) + text(info.name);
    std::string name = text(info.description);
    if (name.empty()) name = text(info.name);
    return AudioDevice{audioDeviceKey(uid), uid, name, static_cast<int>(info.sample_spec.channels),
                       static_cast<double>(info.sample_spec.rate), isMachineMicrophone(info)};
}

// The source name of a uid of ours; absent for any other uid.
std::optional<std::string> sourceName(const std::string& uid) {
    const std::string prefix = PulseAudioInput::uidPrefix;
    if (uid.compare(0, prefix.size(), prefix) != 0 || uid.size() == prefix.size()) return std::nullopt;
    return uid.substr(prefix.size());
}

}  // namespace

struct PulseAudioInput::Impl {
    std::string clientName;
    std::chrono::milliseconds timeout;

    std::mutex api;  // one public call at a time (listing, start, stop)
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::string server;

    // Under the loop's lock (the client's thread holds it while it calls us back).
    pa_stream* stream = nullptr;
    bool stopping = false;
    CaptureFormat format;
    BufferHandler onBuffer;
    Handler onInterrupted;
    std::vector<float> scratch;

    std::atomic<bool> running{false};
    std::atomic<bool> ready{false};

    std::mutex handlerMutex;
    Handler onConfiguration;
    bool changePending = false;  // under handlerMutex: one queued change call is enough

    Notifier notifier;

    ~Impl() {
        {
            std::lock_guard lock(handlerMutex);
            onConfiguration = nullptr;
        }
        std::lock_guard lock(api);
        closeStream();
        disconnect();
    }

    // ---- waiting on the client's thread (loop lock held) ----

    struct Deadline {
        Impl* impl;
        pa_time_event* event = nullptr;
        bool passed = false;

        Deadline(Impl* i, std::chrono::milliseconds after) : impl(i) {
            const auto usec = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(after).count());
            event = pa_context_rttime_new(impl->context, pa_rtclock_now() + usec, &Deadline::fired, this);
        }
        ~Deadline() {
            if (event) pa_threaded_mainloop_get_api(impl->loop)->time_free(event);
        }
        static void fired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
            auto* self = static_cast<Deadline*>(user);
            self->passed = true;
            pa_threaded_mainloop_signal(self->impl->loop, 0);
        }
    };

    bool contextReady() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    // Waits (loop lock held) until `done` holds; false at the deadline or when the server goes away.
    template <class Done>
    bool waitUntil(Done done) {
        Deadline deadline(this, timeout);
        while (!done()) {
            if (deadline.passed || !contextReady()) return false;
            pa_threaded_mainloop_wait(loop);
        }
        return true;
    }

    // Runs an introspection operation to its end (loop lock held).
    bool finish(pa_operation* op) {
        if (!op) return false;
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* user) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0); },
            loop);
        const bool ok = waitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!ok) pa_operation_cancel(op);
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return ok && done;
    }

    // ---- connection ----

    static void contextState(pa_context* c, void* user) {
        auto* self = static_cast<Impl*>(user);
        const auto state = pa_context_get_state(c);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            // The server went away: whatever the owner shows of the devices is stale.
            if (self->ready.exchange(false)) self->configurationChanged();
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void subscribed(pa_context*, pa_subscription_event_type_t type, uint32_t, void* user) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            // A source's volume or state changes often; only a new or removed source (or a
            // server change: the default source) changes what the owner sees.
            const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind != PA_SUBSCRIPTION_EVENT_CHANGE)
                static_cast<Impl*>(user)->configurationChanged();
        }
    }

    void configurationChanged() {
        {
            std::lock_guard lock(handlerMutex);
            if (!onConfiguration || changePending) return;
            changePending = true;
        }
        notifier.post([this] {
            Handler handler;
            {
                std::lock_guard lock(handlerMutex);
                changePending = false;
                handler = onConfiguration;
            }
            if (handler) handler();
        });
    }

    // Connected to a server (connecting again when the last one went away). Under `api`.
    bool connect() {
        if (loop) {
            pa_threaded_mainloop_lock(loop);
            const bool ok = contextReady();
            pa_threaded_mainloop_unlock(loop);
            if (ok) return true;
            closeStream();
            disconnect();
        }
        loop = pa_threaded_mainloop_new();
        if (!loop) return false;
        if (pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
            return false;
        }
        pa_threaded_mainloop_lock(loop);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName.c_str());
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), clientName.c_str(), props);
        pa_proplist_free(props);
        bool ok = false;
        if (context) {
            pa_context_set_state_callback(context, &Impl::contextState, this);
            // Never start a server of our own: no answer means the machine has none running.
            if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
                Deadline deadline(this, timeout);
                for (;;) {
                    const auto state = pa_context_get_state(context);
                    if (state == PA_CONTEXT_READY) {
                        ok = true;
                        break;
                    }
                    if (!PA_CONTEXT_IS_GOOD(state) || deadline.passed) break;
                    pa_threaded_mainloop_wait(loop);
                }
            }
        }
        if (ok) {
            server = text(pa_context_get_server(context));
            pa_context_set_subscribe_callback(context, &Impl::subscribed, this);
            finish(pa_context_subscribe(
                context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                nullptr, nullptr));
            ready = true;
        }
        pa_threaded_mainloop_unlock(loop);
        if (!ok) disconnect();
        return ok;
    }

    void disconnect() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        ready = false;
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    // ---- introspection (under `api`, connected) ----

    std::vector<AudioDevice> listSources() {
        std::vector<AudioDevice> out;
        if (!connect()) return out;
        pa_threaded_mainloop_lock(loop);
        finish(pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                if (eol == 0 && info && info->sample_spec.channels >= 1)
                    static_cast<std::vector<AudioDevice>*>(user)->push_back(toDevice(*info));
            },
            &out));
        pa_threaded_mainloop_unlock(loop);
        return out;
    }

    std::optional<std::string> defaultSourceName() {
        if (!connect()) return std::nullopt;
        std::optional<std::string> name;
        pa_threaded_mainloop_lock(loop);
        finish(pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* user) {
                if (info && info->default_source_name && *info->default_source_name)
                    *static_cast<std::optional<std::string>*>(user) = info->default_source_name;
            },
            &name));
        pa_threaded_mainloop_unlock(loop);
        return name;
    }

    // The device of `uid` (absent: the default source).
    std::optional<AudioDevice> find(const std::optional<std::string>& uid) {
        std::string wanted;
        if (uid) {
            wanted = *uid;
        } else if (auto name = defaultSourceName()) {
            wanted = std::string(uidPrefix) + *name;
        } else {
            return std::nullopt;
        }
        if (!sourceName(wanted)) return std::nullopt;
        for (auto& d : listSources())
            if (d.uid == wanted) return d;
        return std::nullopt;
    }

    // ---- the record stream (client's thread, loop lock held) ----

    static void readable(pa_stream* s, size_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        const auto channels = static_cast<std::size_t>(self->format.channels);
        const std::size_t frameBytes = sizeof(float) * channels;
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            const std::size_t frames = bytes / frameBytes;
            const std::size_t count = frames * channels;
            const float* samples = nullptr;
            if (!data) {
                // A hole: the server lost this stretch. Silence keeps what follows in time.
                if (self->scratch.size() < count) self->scratch.resize(count);
                std::fill(self->scratch.begin(), self->scratch.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
                samples = self->scratch.data();
            } else {
                samples = finiteSamples(static_cast<const float*>(data), count, self->scratch);
            }
            if (frames > 0 && self->onBuffer) self->onBuffer(CaptureBuffer{samples, frames, self->format});
            pa_stream_drop(s);
        }
    }

    static void streamState(pa_stream* s, void* user) {
        auto* self = static_cast<Impl*>(user);
        const auto state = pa_stream_get_state(s);
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !self->stopping &&
            self->running.exchange(false)) {
            // The source went away (or the server did): the stream is over.
            if (auto interrupted = self->onInterrupted) self->notifier.post(std::move(interrupted));
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    void closeStream() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            stopping = true;
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
            stopping = false;
        }
        running = false;
        onBuffer = nullptr;
        onInterrupted = nullptr;
        pa_threaded_mainloop_unlock(loop);
    }

    CaptureFormat open(const AudioStartRequest& request, BufferHandler handler, Handler interrupted) {
        if (!connect()) throw AudioInputError(AudioInputFailure::noDevice);
        const auto device = find(request.deviceUid);
        if (!device) {
            if (!request.deviceUid || listSources().empty()) throw AudioInputError(AudioInputFailure::noDevice);
            throw AudioInputError(AudioInputFailure::deviceNotFound, 0, *request.deviceUid);
        }
        const double rate = request.sampleRate > 0 ? request.sampleRate : device->sampleRate;
        const int channels = request.channels > 0 ? request.channels : std::min(device->inputChannels, 2);
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
        if (!pa_sample_spec_valid(&spec))
            throw AudioInputError(AudioInputFailure::openFailed, PA_ERR_INVALID, pa_strerror(PA_ERR_INVALID));
        const std::string source = *sourceName(device->uid);

        pa_threaded_mainloop_lock(loop);
        pa_stream* s = pa_stream_new(context, "Dictation", &spec, nullptr);
        if (!s) {
            const int err = pa_context_errno(context);
            pa_threaded_mainloop_unlock(loop);
            throw AudioInputError(AudioInputFailure::openFailed, err, pa_strerror(err));
        }
        format = CaptureFormat{rate, channels};
        onBuffer = std::move(handler);
        onInterrupted = std::move(interrupted);
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels);
        // Room for the blocks the server hands over, so that delivery does not allocate.
        scratch.assign(std::max<std::size_t>(request.framesPerBuffer, 1) * static_cast<std::size_t>(channels) * 8, 0.0f);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(std::max<std::size_t>(request.framesPerBuffer, 1) * frameBytes);
        pa_stream_set_state_callback(s, &Impl::streamState, this);
        pa_stream_set_read_callback(s, &Impl::readable, this);
        stream = s;
        // Not moved by the server when the source goes: the stream ends instead and the owner
        // decides where the take goes on (the user's choice may not be the server's default).
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        int err = pa_stream_connect_record(s, source.c_str(), &attr, flags);
        if (err >= 0) {
            const bool settled = waitUntil([s] { return pa_stream_get_state(s) != PA_STREAM_CREATING; });
            if (!settled || pa_stream_get_state(s) != PA_STREAM_READY) err = -1;
        }
        if (err < 0) {
            int status = pa_context_errno(context);
            if (status == PA_OK) status = PA_ERR_TIMEOUT;
            pa_threaded_mainloop_unlock(loop);
            closeStream();
            if (status == PA_ERR_NOENTITY)
                throw AudioInputError(AudioInputFailure::deviceNotFound, 0, request.deviceUid.value_or(device->uid));
            throw AudioInputError(AudioInputFailure::startFailed, status, pa_strerror(status));
        }
        running = true;
        pa_threaded_mainloop_unlock(loop);
        return format;
    }
};

PulseAudioInput::PulseAudioInput(std::string clientName, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
    impl_->clientName = std::move(clientName);
    impl_->timeout = timeout;
    std::lock_guard lock(impl_->api);
    impl_->connect();
}

PulseAudioInput::~PulseAudioInput() = default;

bool PulseAudioInput::connected() const { return impl_->ready.load(); }

std::string PulseAudioInput::serverName() const {
    std::lock_guard lock(impl_->api);
    return impl_->server;
}

std::vector<AudioDevice> PulseAudioInput::devices() {
    std::lock_guard lock(impl_->api);
    return impl_->listSources();
}

std::optional<AudioDevice> PulseAudioInput::defaultDevice() {
    std::lock_guard lock(impl_->api);
    return impl_->find(std::nullopt);
}

std::optional<CaptureFormat> PulseAudioInput::deviceFormat(const std::optional<std::string>& uid) {
    std::lock_guard lock(impl_->api);
    auto d = impl_->find(uid);
    if (!d) return std::nullopt;
    return CaptureFormat{d->sampleRate, std::min(d->inputChannels, 2)};
}

CaptureFormat PulseAudioInput::start(const AudioStartRequest& request, BufferHandler onBuffer, Handler onInterrupted) {
    std::lock_guard lock(impl_->api);
    if (impl_->loop) {
        pa_threaded_mainloop_lock(impl_->loop);
        const bool busy = impl_->stream != nullptr && impl_->running;
        pa_threaded_mainloop_unlock(impl_->loop);
        if (busy) throw AudioInputError(AudioInputFailure::alreadyRunning);
        impl_->closeStream();  // a stream that ended on its own
    }
    return impl_->open(request, std::move(onBuffer), std::move(onInterrupted));
}

void PulseAudioInput::stop() {
    std::lock_guard lock(impl_->api);
    impl_->closeStream();
}

bool PulseAudioInput::isRunning() const { return impl_->running.load(); }

void PulseAudioInput::setConfigurationChangeHandler(Handler handler) {
    std::lock_guard lock(impl_->handlerMutex);
    impl_->onConfiguration = std::move(handler);
}

}  // namespace platform
