#include "app/Capture/Resampler.hpp"

#include <algorithm>
#include <cmath>

namespace wendlow {

namespace {

constexpr std::size_t pieceFrames = 4096;
constexpr int zeroCrossings = 16;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

}  // namespace

Resampler::Resampler(double inRate, int inChannels, double outRate)
    : inRate_(inRate),
      channels_(std::max(inChannels, 1)),
      outRate_(outRate),
      step_(inRate / outRate),
      passthrough_(inRate == outRate) {
    scale_ = std::min(1.0, outRate / inRate) * 0.92;
    halfWidth_ = zeroCrossings / scale_;
    resolution_ = 256;
    const int points = static_cast<int>(std::ceil(halfWidth_ * resolution_)) + 2;
    table_.resize(static_cast<std::size_t>(points));
    const double beta = 8.0;
    const double norm = besselI0(beta);
    for (int i = 0; i < points; ++i) {
        const double t = static_cast<double>(i) / resolution_;
        double v = 0;
        if (t < halfWidth_) {
            const double x = scale_ * t;
            const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double r = t / halfWidth_;
            v = scale_ * sinc * besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
        }
        table_[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
    history_.assign(static_cast<std::size_t>(std::ceil(2 * halfWidth_)) + 4, 0.0f);
    mono_.resize(pieceFrames);
    reset();
}

void Resampler::reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    t_ = 0;
}

std::size_t Resampler::maxOutput(std::size_t frames) const {
    return static_cast<std::size_t>(std::ceil(static_cast<double>(frames) / step_)) + 2;
}

float Resampler::filter(double t) const {
    const double a = std::abs(t) * resolution_;
    const auto i = static_cast<std::size_t>(a);
    if (i + 1 >= table_.size()) return 0.0f;
    const float f = static_cast<float>(a - static_cast<double>(i));
    return table_[i] + (table_[i + 1] - table_[i]) * f;
}

std::size_t Resampler::process(const float* interleaved, std::size_t frames, float* out, std::size_t capacity) {
    std::size_t written = 0;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(pieceFrames, frames - done);
        convertMono(interleaved + done * static_cast<std::size_t>(channels_), n, out, capacity, written);
        done += n;
    }
    return written;
}

void Resampler::convertMono(const float* interleaved, std::size_t frames, float* out, std::size_t capacity,
                            std::size_t& written) {
    float* mono = mono_.data();
    const auto channels = static_cast<std::size_t>(channels_);
    if (channels == 1) {
        std::copy(interleaved, interleaved + frames, mono);
    } else {
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
            mono[f] = sum / static_cast<float>(channels);
        }
    }
    if (passthrough_) {
        const std::size_t n = std::min(frames, capacity - written);
        std::copy(mono, mono + n, out + written);
        written += n;
        return;
    }
    const auto n = static_cast<std::ptrdiff_t>(frames);
    const auto h = static_cast<std::ptrdiff_t>(history_.size());
    auto sample = [&](std::ptrdiff_t k) -> float {
        return k >= 0 ? mono[k] : (k >= -h ? history_[static_cast<std::size_t>(h + k)] : 0.0f);
    };
    // An output is made once every input sample its filter reaches has arrived.
    while (written < capacity && t_ + halfWidth_ < static_cast<double>(n)) {
        const auto first = static_cast<std::ptrdiff_t>(std::ceil(t_ - halfWidth_));
        const auto last = static_cast<std::ptrdiff_t>(std::floor(t_ + halfWidth_));
        float acc = 0;
        for (std::ptrdiff_t k = first; k <= last; ++k) acc += sample(k) * filter(t_ - static_cast<double>(k));
        out[written++] = acc;
        t_ += step_;
    }
    t_ -= static_cast<double>(n);
    // Keep the newest input as history for the next piece.
    if (n >= h) {
        std::copy(mono + (n - h), mono + n, history_.begin());
    } else {
        std::move(history_.begin() + n, history_.end(), history_.begin());
        std::copy(mono, mono + n, history_.end() - n);
    }
}

}  // namespace wendlow
