#include "platform/Audio/PortAudioOutput.hpp"

#include "platform/Audio/PortAudioLibrary.hpp"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform {

namespace {

class PortAudioPlayback final : public AudioPlayback {
public:
    PortAudioPlayback(std::vector<float> samples, std::function<void()> onFinished)
        : samples_(std::move(samples)), onFinished_(std::move(onFinished)) {}

    ~PortAudioPlayback() override {
        stop();
        if (initialised_) portaudio::terminate();
    }

    bool open(double rate, std::chrono::milliseconds startBound) {
        if (portaudio::initialise(startBound)) return false;
        initialised_ = true;
        if (Pa_GetDefaultOutputDevice() == paNoDevice) return false;
        if (Pa_OpenDefaultStream(&stream_, 0, 1, paFloat32, rate, paFramesPerBufferUnspecified, &callback, this) !=
            paNoError) {
            stream_ = nullptr;
            return false;
        }
        Pa_SetStreamFinishedCallback(stream_, &finished);
        if (Pa_StartStream(stream_) != paNoError) {
            Pa_CloseStream(stream_);
            stream_ = nullptr;
            return false;
        }
        return true;
    }

    void stop() override {
        if (!stream_) return;
        stopped_ = true;
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }

private:
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioPlayback*>(user);
        auto* out = static_cast<float*>(output);
        const std::size_t left = self->samples_.size() - self->position_;
        const std::size_t n = std::min<std::size_t>(left, frames);
        std::memcpy(out, self->samples_.data() + self->position_, n * sizeof(float));
        std::fill(out + n, out + frames, 0.0f);
        self->position_ += n;
        return self->position_ >= self->samples_.size() ? paComplete : paContinue;
    }

    static void finished(void* user) {
        auto* self = static_cast<PortAudioPlayback*>(user);
        if (!self->stopped_ && self->onFinished_) self->onFinished_();
    }

    std::vector<float> samples_;
    std::size_t position_ = 0;
    std::function<void()> onFinished_;
    PaStream* stream_ = nullptr;
    bool initialised_ = false;
    std::atomic<bool> stopped_{false};
};

}  // namespace

std::unique_ptr<AudioPlayback> PortAudioOutput::play(std::vector<float> samples, double sampleRate,
                                                     std::function<void()> onFinished) {
    auto playback = std::make_unique<PortAudioPlayback>(std::move(samples), std::move(onFinished));
    if (!playback->open(sampleRate, startBound_)) return nullptr;
    return playback;
}

}  // namespace platform
