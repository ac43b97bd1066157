#include "app/Capture/AudioRecorder.hpp"

#include "app/Capture/InputDevices.hpp"
#include "app/Capture/QueueInput.hpp"
#include "app/Capture/Resampler.hpp"
#include "app/Capture/Spectrum.hpp"
#include "app/Support/Log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace wendlow {

namespace {

std::string wholeNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

std::string describe(const platform::CaptureFormat& f) {
    return wholeNumber(f.sampleRate) + " Hz, " + std::to_string(f.channels) + " ch, Float32, interleaved";
}

bool forceQueue() {
    const char* v = std::getenv("WENDLOW_FORCE_QUEUE");
    return v && std::strcmp(v, "1") == 0;
}

// Converted output of one buffer of this many frames at `rate` (and some room).
std::size_t outputCapacity(double rate, std::size_t frames) {
    return static_cast<std::size_t>(AudioRecorder::outputRate / rate * static_cast<double>(frames)) + 32;
}

}  // namespace

// Lets callbacks and background work reach the recorder only while it exists.
struct AudioRecorder::Lifeline {
    std::recursive_mutex mutex;  // an inline background runner re-enters from the change handler
    AudioRecorder* self = nullptr;
};

AudioRecorder::RecorderError::RecorderError(RecorderErrorCase c)
    : platform::CaseError<RecorderErrorCase>(c, "No microphone input available.") {}

AudioRecorder::AudioRecorder() : AudioRecorder(Backends{}) {}

AudioRecorder::AudioRecorder(Backends backends)
    : input_(backends.input ? std::move(backends.input) : InputDevices::systemInput()),
      clock_(backends.clock ? std::move(backends.clock) : platform::Clock::steady()),
      mainQueue_(backends.mainQueue ? backends.mainQueue : &platform::MainQueue::shared()),
      background_(backends.background ? std::move(backends.background)
                                      : [](std::function<void()> job) { std::thread(std::move(job)).detach(); }),
      lifeline_(std::make_shared<Lifeline>()) {
    lifeline_->self = this;
    std::weak_ptr<Lifeline> weak = lifeline_;
    input_->setConfigurationChangeHandler([weak] {
        if (auto l = weak.lock()) {
            std::lock_guard guard(l->mutex);
            if (l->self) l->self->configurationChanged();
        }
    });
}

AudioRecorder::~AudioRecorder() {
    {
        std::lock_guard guard(lifeline_->mutex);
        lifeline_->self = nullptr;
    }
    input_->setConfigurationChangeHandler({});
    std::lock_guard setup(setup_);
    if (queueInput_) queueInput_->stop();
    if (engineRunning_) input_->stop();
}

// ---- device choice ----

std::optional<std::string> AudioRecorder::selectedUid() const {
    if (auto d = InputDevices::resolveStored(*input_)) return d->uid;
    return std::nullopt;
}

std::uint32_t AudioRecorder::deviceKey() const {
    if (auto d = InputDevices::resolveStored(*input_)) return d->id;
    if (auto d = input_->defaultDevice()) return d->id;
    return 0;
}

std::optional<std::string> AudioRecorder::currentInputName(platform::AudioInput& input) {
    if (auto d = InputDevices::resolveStored(input)) return d->name;
    return defaultInputName(input);
}

std::optional<std::string> AudioRecorder::defaultInputName(platform::AudioInput& input) {
    if (auto d = InputDevices::defaultInput(input)) return d->name;
    return std::nullopt;
}

std::optional<std::string> AudioRecorder::shownInputName(platform::AudioInput& input) {
    if (auto d = InputDevices::resolveStored(input)) return d->name;
    auto name = defaultInputName(input);
    if (!name || !InputDevices::isRoutingAlias(*name)) return name;
    // The built-in row (or a chosen device that is gone, which Settings says falls back to the
    // built-in mic) records from the system default: name it as that row does.
    if (InputDevices::storedPreference().value_or("") == "system") return std::nullopt;
    return std::string("the built-in microphone");
}

std::optional<std::string> AudioRecorder::shownInputName() { return shownInputName(*InputDevices::systemInput()); }
std::optional<std::string> AudioRecorder::currentInputName() { return currentInputName(*InputDevices::systemInput()); }
std::optional<std::string> AudioRecorder::defaultInputName() { return defaultInputName(*InputDevices::systemInput()); }
std::optional<std::string> AudioRecorder::inputName() const { return currentInputName(*input_); }

// ---- prewarm, start, stop ----

void AudioRecorder::prewarm() {
    std::lock_guard setup(setup_);
    if (isRunning_) return;
    const auto began = clock_->now();
    if (needsReset_.exchange(false)) input_->stop();
    const auto uid = selectedUid();
    warmFormat_ = WarmFormat{deviceKey(), input_->deviceFormat(uid).value_or(platform::CaptureFormat{})};
    Log::timing("mic.prewarm", began, *clock_);
}

void AudioRecorder::start() {
    std::lock_guard setup(setup_);
    startLocked();
}

AudioRecorder::Recording AudioRecorder::stop() {
    std::lock_guard setup(setup_);
    return stopLocked();
}

bool AudioRecorder::startEngine(const std::optional<std::string>& uid, std::string& error) {
    platform::AudioStartRequest request;
    request.deviceUid = uid;
    request.framesPerBuffer = tapFrames;
    std::weak_ptr<Lifeline> weak = lifeline_;
    try {
        // The input stops delivering before the recorder goes away (destructor), so the
        // buffer handler may use the recorder directly.
        input_->start(
            request, [this](const platform::CaptureBuffer& b) { consume(b); },
            [weak] {
                if (auto l = weak.lock()) {
                    std::lock_guard guard(l->mutex);
                    if (l->self) l->self->configurationChanged();
                }
            });
    } catch (const platform::AudioInputError& e) {
        error = e.what();
        return false;
    }
    engineRunning_ = true;
    return true;
}

void AudioRecorder::startLocked() {
    if (isRunning_) {
        std::lock_guard lock(lock_);
        samples_.clear();
        peak_ = 0;
        return;
    }
    {
        std::lock_guard lock(lock_);
        samples_.clear();
        samples_.reserve(reservedSamples);
        peak_ = 0;
    }
    if (converter_) converter_->reset();
    interruptReported_ = false;
    if (forceQueue()) {
        startQueue();
        return;
    }

    std::vector<std::pair<std::string, platform::TimePoint>> steps{{"begin", clock_->now()}};
    const auto uid = selectedUid();
    steps.emplace_back("device", clock_->now());

    const std::uint32_t key = deviceKey();
    platform::CaptureFormat node;
    if (needsReset_ || !warmFormat_ || warmFormat_->key != key) {
        node = input_->deviceFormat(uid).value_or(platform::CaptureFormat{});
        warmFormat_ = WarmFormat{key, node};
    } else {
        node = warmFormat_->node;
    }
    steps.emplace_back("format", clock_->now());
    if (!node.valid()) throw RecorderError(RecorderErrorCase::noInput);

    Log::d([&] {
        const std::string name = currentInputName(*input_).value_or("?");
        return "mic: " + name + " " + wholeNumber(node.sampleRate) + " Hz \u00d7" + std::to_string(node.channels);
    });
    if (engineRunning_) {
        input_->stop();
        engineRunning_ = false;
    }
    needsReset_ = false;
    steps.emplace_back("tap", clock_->now());
    steps.emplace_back("prepare", clock_->now());

    std::string error;
    if (!startEngine(uid, error)) {
        Log::d([&] { return "mic start failed (" + error + "); retrying on the built-in mic"; });
        warmFormat_.reset();
        input_->stop();
        auto retryUid = uid;
        if (auto builtIn = InputDevices::builtIn(*input_)) retryUid = builtIn->uid;
        if (!startEngine(retryUid, error)) {
            Log::d([&] { return "engine won't start on the built-in mic either (" + error + "); using the queue input"; });
            input_->stop();
            needsReset_ = true;
            startQueue();
            return;
        }
    }
    steps.emplace_back("start", clock_->now());
    isRunning_ = true;
    if (steps.back().second - steps.front().second > platform::milliseconds(300))
        Log::d([&] { return Log::micOpenSteps(steps); });
}

void AudioRecorder::startQueue() {
    std::weak_ptr<Lifeline> weak = lifeline_;
    auto queue = std::make_unique<QueueInput>(input_, [this](const float* s, std::size_t n) { consumeQueue(s, n); });
    auto onEnded = [weak] {
        if (auto l = weak.lock()) {
            std::lock_guard guard(l->mutex);
            if (l->self) l->self->configurationChanged();
        }
    };
    const auto resolved = InputDevices::resolveStored(*input_);
    if (!queueSpectrum_) queueSpectrum_ = std::make_unique<Spectrum>(bandCount, QueueInput::sampleRate);
    try {
        queue->start(resolved ? std::optional<std::string>(resolved->uid) : std::nullopt, onEnded);
    } catch (const QueueInput::Failure&) {
        if (!resolved) throw;
        Log::d([&] { return "queue input on " + resolved->uid + " failed; trying the system input"; });
        queue->start(std::nullopt, onEnded);
    }
    queueInput_ = std::move(queue);
    Log::d("mic: queue input at 16000 Hz");
    isRunning_ = true;
}

AudioRecorder::Recording AudioRecorder::stopLocked() {
    if (!isRunning_) return {};
    if (queueInput_) {
        queueInput_->stop();
        queueInput_.reset();
    } else {
        input_->stop();
        engineRunning_ = false;
    }
    isRunning_ = false;
    std::lock_guard lock(lock_);
    Recording r{std::move(samples_), peak_};
    samples_ = std::vector<float>();
    peak_ = 0;
    return r;
}

// ---- capture thread ----

void AudioRecorder::prepare(const platform::CaptureFormat& format) {
    if (inFormat_ == format) return;
    inFormat_ = format;
    converter_ = std::make_unique<Resampler>(format.sampleRate, 1, outputRate);  // fed the mix
    spectrum_ = std::make_unique<Spectrum>(bandCount, format.sampleRate);
    converted_.resize(outputCapacity(format.sampleRate, 8192));
    mixed_.resize(format.channels > 1 ? 8192 : 0);
    Log::d([&] { return "mic format: " + describe(format); });
}

float AudioRecorder::deliverLevel(const float* samples, std::size_t frames, float& bufferPeak) {
    float sumSquares = 0;
    bufferPeak = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = samples[i];
        sumSquares += v * v;
        bufferPeak = std::max(bufferPeak, std::fabs(v));
    }
    const float rms = std::sqrt(sumSquares / static_cast<float>(frames));
    const float dB = 20.0f * std::log10(std::max(rms, 0.000001f));
    if (onLevel) onLevel(std::pow(std::clamp((dB + 56.0f) / 50.0f, 0.0f, 1.0f), 0.65f));
    return std::clamp((dB + 52.0f) / 14.0f, 0.0f, 1.0f);
}

void AudioRecorder::append(const float* samples, std::size_t count, float bufferPeak) {
    std::lock_guard lock(lock_);
    samples_.insert(samples_.end(), samples, samples + count);
    peak_ = std::max(peak_, bufferPeak);
}

void AudioRecorder::consume(const platform::CaptureBuffer& buffer) {
    if (!buffer.format.valid()) return;
    prepare(buffer.format);
    if (!converter_ || !buffer.samples || buffer.frames == 0) return;
    // Level, peak, bands and the take all come from the mix of the channels: a stereo source
    // whose voice is on its second channel is heard, not dropped as silent.
    const float* mono = buffer.samples;
    if (const auto channels = static_cast<std::size_t>(buffer.format.channels); channels > 1) {
        if (mixed_.size() < buffer.frames) mixed_.resize(buffer.frames);  // only for unusually large buffers
        for (std::size_t f = 0; f < buffer.frames; ++f) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += buffer.samples[f * channels + c];
            mixed_[f] = sum / static_cast<float>(channels);
        }
        mono = mixed_.data();
    }
    float bufferPeak = 0;
    const float gate = deliverLevel(mono, buffer.frames, bufferPeak);
    if (spectrum_) {
        const auto& bands = spectrum_->analyze(mono, buffer.frames, gate);
        ++bandTick_;
        const auto every = std::max<std::int64_t>(
            1, static_cast<std::int64_t>(buffer.format.sampleRate / static_cast<double>(buffer.frames) / 30.0));
        if (bandTick_ % every == 0 && onBands) onBands(bands);
    }
    const std::size_t capacity = outputCapacity(buffer.format.sampleRate, buffer.frames);
    if (converted_.size() < capacity) converted_.resize(capacity);  // only for unusually large buffers
    const std::size_t n = converter_->process(mono, buffer.frames, converted_.data(), converted_.size());
    if (n > 0) append(converted_.data(), n, bufferPeak);
}

void AudioRecorder::consumeQueue(const float* samples, std::size_t count) {
    if (count == 0) return;
    float bufferPeak = 0;
    const float gate = deliverLevel(samples, count, bufferPeak);
    if (queueSpectrum_) {
        const auto& bands = queueSpectrum_->analyze(samples, count, gate);
        ++bandTick_;
        if (bandTick_ % 2 == 0 && onBands) onBands(bands);
    }
    append(samples, count, bufferPeak);
}

// ---- hardware changes ----

void AudioRecorder::configurationChanged() {
    needsReset_ = true;
    if (!isRunning_) return;
    std::weak_ptr<Lifeline> weak = lifeline_;
    background_([weak] {
        auto l = weak.lock();
        if (!l) return;
        std::lock_guard guard(l->mutex);
        if (l->self) l->self->resume();
    });
}

void AudioRecorder::resume() {
    bool continues = true;
    bool notify = false;
    {
        std::lock_guard setup(setup_);
        if (!isRunning_) return;
        if (queueInput_) {
            // The queue input can't be reopened in place: a stream that ended is the end of the take.
            continues = queueInput_->isRunning();
        } else if (!input_->isRunning()) {
            input_->stop();
            engineRunning_ = false;
            const auto uid = selectedUid();
            const auto node = input_->deviceFormat(uid).value_or(platform::CaptureFormat{});
            std::string error;
            continues = node.valid() && startEngine(uid, error);
            if (continues) {
                needsReset_ = false;
                warmFormat_ = WarmFormat{deviceKey(), node};
            }
        }
        if (!continues) {
            notify = !interruptReported_;
            interruptReported_ = true;
        }
    }
    if (continues) {
        Log::d("audio setup changed mid-session; recording continues");
        return;
    }
    if (!notify) return;
    Log::d("mic gone mid-session; finishing with what was heard");
    mainQueue_->post([weak = std::weak_ptr<Lifeline>(lifeline_)] {
        auto l = weak.lock();
        if (!l) return;
        std::function<void()> cb;
        {
            std::lock_guard guard(l->mutex);
            if (l->self) cb = l->self->onInterrupted;
        }
        if (cb) cb();
    });
}

}  // namespace wendlow
