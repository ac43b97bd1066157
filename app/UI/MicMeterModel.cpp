#include "app/UI/MicMeterModel.hpp"

#include "app/Support/Log.hpp"
#include "app/UI/SettingsDevices.hpp"

#include <algorithm>
#include <cmath>

namespace wendlow {

float MicMeterModel::level(const float* samples, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * double(samples[i]);
    const double meanSquare = count == 0 ? 0.0 : sum / double(count);
    double rms = std::sqrt(meanSquare);
    if (!(rms > 0.000001)) rms = 0.000001;
    double value = (20.0 * std::log10(rms) + 56.0) / 50.0;
    if (std::isnan(value) || value < 0) value = 0;
    if (value > 1) value = 1;
    return static_cast<float>(value);
}

float MicMeterModel::level(const platform::CaptureBuffer& buffer) {
    if (!buffer.samples || buffer.format.channels < 1) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < buffer.frames; ++i) {
        const double s = buffer.at(i, 0);
        sum += s * s;
    }
    const double meanSquare = buffer.frames == 0 ? 0.0 : sum / double(buffer.frames);
    double rms = std::sqrt(meanSquare);
    if (!(rms > 0.000001)) rms = 0.000001;
    double value = (20.0 * std::log10(rms) + 56.0) / 50.0;
    if (std::isnan(value) || value < 0) value = 0;
    if (value > 1) value = 1;
    return static_cast<float>(value);
}

MicMeterModel::MicMeterModel(std::shared_ptr<platform::AudioInput> input, std::string deviceUID,
                             std::shared_ptr<platform::Clock> clock, platform::MainQueue* main)
    : input_(std::move(input)),
      deviceUID_(std::move(deviceUID)),
      clock_(clock ? std::move(clock) : platform::Clock::steady()),
      main_(main ? *main : platform::MainQueue::shared()) {}

MicMeterModel::~MicMeterModel() {
    *alive_ = false;
    stopTask_.cancel();
    if (open_ != Open::none) input_->stop();
}

std::string MicMeterModel::route() const {
    switch (open_) {
        case Open::engine: return "engine";
        case Open::queue: return "queue";
        case Open::none: break;
    }
    return {};
}

void MicMeterModel::notify() {
    if (onChange) onChange();
}

platform::AudioInput::BufferHandler MicMeterModel::measuring(unsigned generation) {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, generation](const platform::CaptureBuffer& buffer) {
        if (!buffer.samples) return;
        const float value = level(buffer);
        main_.post([this, alive, generation, value] {
            auto flag = alive.lock();
            if (flag && *flag) deliver(value, generation);
        });
    };
}

void MicMeterModel::deliver(float value, unsigned generation) {
    // Levels still on their way when a test stopped are dropped.
    if (generation != generation_ || open_ == Open::none) return;
    level_ = value;
    peak_ = std::max(value, peak_ * peakFall);
    notify();
}

void MicMeterModel::start() {
    // The automatic stop is armed before anything opens, so a failed attempt is cleaned up too.
    stopTask_.cancel();
    if (open_ != Open::none) {
        input_->stop();
        open_ = Open::none;
    }
    const unsigned generation = ++generation_;
    {
        std::weak_ptr<bool> alive = alive_;
        stopTask_ = clock_->schedule(platform::seconds(autoStopSeconds), [this, alive, generation] {
            main_.post([this, alive, generation] {
                auto flag = alive.lock();
                if (flag && *flag && generation == generation_) stop();
            });
        });
    }

    const std::optional<SettingsDevices::Device> chosen = SettingsDevices::resolve(*input_, deviceUID_);
    const std::optional<SettingsDevices::Device> candidates[2] = {chosen, std::nullopt};
    std::optional<std::string> lastError;
    for (int i = 0; i < 2; ++i) {
        const auto& candidate = candidates[i];
        const std::optional<std::string> uid = candidate ? std::optional(candidate->uid) : std::nullopt;
        // The engine opens the device as it is; a device without a usable format is skipped.
        const std::optional<platform::CaptureFormat> format = input_->deviceFormat(uid);
        if (!format || !format->valid()) continue;
        platform::AudioStartRequest request;
        request.deviceUid = uid;
        request.framesPerBuffer = tapFrames;
        try {
            input_->start(request, measuring(generation));
        } catch (const std::exception& e) {
            lastError = e.what();
            const std::string name = candidate ? candidate->name : std::string("system input");
            const std::string what = e.what();
            Log::d([&] { return "mic test: " + name + " failed: " + what; });
            input_->stop();
            continue;
        }
        open_ = Open::engine;
        if (candidate || deviceUID_.empty() || deviceUID_ == "system") error_.reset();
        else error_ = showingDefault;
        notify();
        return;
    }

    // Last resort: the fallback input, straight at 16 kHz mono, on the chosen device again.
    const auto again = SettingsDevices::resolve(*input_, deviceUID_);
    platform::AudioStartRequest request;
    request.deviceUid = again ? std::optional(again->uid) : std::nullopt;
    request.sampleRate = 16000;
    request.channels = 1;
    request.framesPerBuffer = 320;
    try {
        input_->start(request, measuring(generation));
        open_ = Open::queue;
        error_.reset();
    } catch (const std::exception& e) {
        input_->stop();
        const std::string what = e.what();
        Log::d([&] { return "mic test: queue input failed too: " + what; });
        error_ = lastError ? couldNotOpen : noInput;
    }
    notify();
}

void MicMeterModel::stop() {
    stopTask_.cancel();
    ++generation_;
    if (open_ != Open::none) {
        input_->stop();
        open_ = Open::none;
    }
    level_ = 0;
    peak_ = 0;
    notify();
}

void MicMeterModel::setDeviceUID(const std::string& uid) {
    if (uid == deviceUID_) return;
    deviceUID_ = uid;
    if (testing()) {
        stop();
        start();
    }
}

}  // namespace wendlow
