#include "speech/Shared/Audio/AudioStream.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/TaskPool.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

namespace ostrel {
namespace {

long roundHalfAway(double v) { return std::isfinite(v) ? static_cast<long>(std::llround(v)) : 0; }

}  // namespace

AudioStream::AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
                         AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy,
                         double sampleRate, std::optional<double> bufferCapacitySeconds)
    : sampleRate_(sampleRate),
      chunkDuration_(chunkDuration),
      chunkSkip_(chunkSkip.value_or(chunkDuration)),
      chunkSize_(roundHalfAway(chunkDuration * sampleRate)),
      skipSize_(roundHalfAway(chunkSkip_ * sampleRate)),
      chunkingStrategy_(chunkingStrategy),
      converter_(platform::AudioFormat::monoFloat(sampleRate)) {
    if (chunkSize_ < 1) throw AudioStreamError(AudioStreamErrorCase::invalidChunkDuration);
    if (skipSize_ < 1 || skipSize_ > chunkSize_) throw AudioStreamError(AudioStreamErrorCase::invalidChunkSkip);
    const long capacity = roundHalfAway(sampleRate * bufferCapacitySeconds.value_or(chunkDuration + chunkSkip_));
    if (capacity < chunkSize_) throw AudioStreamError(AudioStreamErrorCase::bufferTooSmall);
    buffer_.assign(static_cast<std::size_t>(capacity), 0.0f);
    switch (startupStrategy) {
        case AudioStreamStartupStrategy::startSilent:
            writeIndex_ = chunkSize_ - skipSize_;
            temporaryChunkSize_ = chunkSize_;
            bufferStartTime_ = streamStartTime - (chunkDuration_ - chunkSkip_);
            break;
        case AudioStreamStartupStrategy::rampUpChunkSize:
            writeIndex_ = 0;
            temporaryChunkSize_ = skipSize_;
            bufferStartTime_ = streamStartTime;
            break;
        case AudioStreamStartupStrategy::waitForFullChunk:
            writeIndex_ = 0;
            temporaryChunkSize_ = chunkSize_;
            bufferStartTime_ = streamStartTime;
            break;
    }
}

bool AudioStream::hasNewChunk() const {
    std::shared_lock lock(mutex_);
    return writeIndex_ >= temporaryChunkSize_;
}

double AudioStream::bufferStartTime() const {
    std::shared_lock lock(mutex_);
    return bufferStartTime_;
}

long AudioStream::writeIndex() const {
    std::shared_lock lock(mutex_);
    return writeIndex_;
}

void AudioStream::write(std::span<const float> given, std::optional<double> time) {
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::span<const float> samples = finite ? std::span<const float>(*finite) : given;
    writeSamples(samples.data(), static_cast<long>(samples.size()), time);
}

void AudioStream::write(const platform::AudioPCMBuffer& buffer, std::optional<double> time) {
    const auto samples = converter_.resampleBuffer(buffer);
    writeSamples(samples.data(), static_cast<long>(samples.size()), time);
}

void AudioStream::write(const platform::AudioSampleBuffer& sampleBuffer, std::optional<double> time) {
    const auto samples = converter_.resampleSampleBuffer(sampleBuffer);
    writeSamples(samples.data(), static_cast<long>(samples.size()), time);
}

void AudioStream::writeSamples(const float* samples, long count, std::optional<double> time) {
    if (count <= 0) return;
    {
        std::unique_lock lock(mutex_);
        if (time) place(*time, count);
        append(samples, count, 0);
    }
    auto callback = currentCallback();
    if (!callback) return;
    while (hasNewChunk()) {
        auto chunk = takeChunk();
        if (!chunk) break;
        (*callback)(chunk->first, chunk->second);
        callback = currentCallback();
        if (!callback) break;
    }
}

// Places a block of `count` samples so that it ends just before stream sample round(rate × time).
void AudioStream::place(double time, long count) {
    const long start = roundHalfAway(bufferStartTime_ * sampleRate_);
    const long end = start + writeIndex_ + count;
    const long target = roundHalfAway(sampleRate_ * time);
    const long gap = target - end;
    if (gap > 0) {
        append(nullptr, gap, count);
    } else if (gap < 0) {
        writeIndex_ += gap;
        if (writeIndex_ < 0) {
            bufferStartTime_ += static_cast<double>(writeIndex_) / sampleRate_;
            writeIndex_ = 0;
        }
    }
}

// Appends `n` values (zeros when `values` is null, ahead of a block of `blockAfter`
// samples), dropping the oldest audio when the buffer would overflow.
void AudioStream::append(const float* values, long n, long blockAfter) {
    const long capacity = static_cast<long>(buffer_.size());
    const long shiftTarget =
        chunkingStrategy_ == AudioStreamChunkingStrategy::useMostRecent ? temporaryChunkSize_ : capacity;
    const long cap = capacity - blockAfter;
    const long target = shiftTarget - blockAfter;
    long e = writeIndex_ + n;
    if (e > cap) {
        forget(e - target);
        e = target;
    }
    if (e <= 0) {
        writeIndex_ = e;
        return;
    }
    long skip = 0;
    if (writeIndex_ < 0) {
        skip = -writeIndex_;
        writeIndex_ = 0;
    }
    const long kept = n - skip;
    if (values) std::memcpy(buffer_.data() + writeIndex_, values + skip, sizeof(float) * static_cast<std::size_t>(kept));
    else std::fill(buffer_.begin() + writeIndex_, buffer_.begin() + writeIndex_ + kept, 0.0f);
    writeIndex_ += kept;
}

void AudioStream::forget(long k) {
    if (k < writeIndex_) std::memmove(buffer_.data(), buffer_.data() + k, sizeof(float) * static_cast<std::size_t>(writeIndex_ - k));
    writeIndex_ -= k;
    bufferStartTime_ += static_cast<double>(k) / sampleRate_;
}

std::optional<AudioStream::Chunk> AudioStream::takeChunk() {
    std::unique_lock lock(mutex_);
    // Tested again under the exclusive lock: another consumer may have taken it.
    if (writeIndex_ < temporaryChunkSize_) return std::nullopt;
    const long size = temporaryChunkSize_;
    if (chunkingStrategy_ == AudioStreamChunkingStrategy::useFixedSkip) {
        Chunk chunk{std::vector<float>(buffer_.begin(), buffer_.begin() + size), bufferStartTime_};
        if (size == chunkSize_) forget(skipSize_);
        else temporaryChunkSize_ = std::min(chunkSize_, size + skipSize_);
        return chunk;
    }
    const long first = writeIndex_ - size;
    Chunk chunk{std::vector<float>(buffer_.begin() + first, buffer_.begin() + writeIndex_),
                bufferStartTime_ + static_cast<double>(first) / sampleRate_};
    if (size == chunkSize_) forget(writeIndex_ - (chunkSize_ - skipSize_));
    else temporaryChunkSize_ = std::min(chunkSize_, size + skipSize_);
    return chunk;
}

std::optional<AudioStream::Chunk> AudioStream::readChunkIfAvailable() {
    if (!hasNewChunk()) return std::nullopt;
    return takeChunk();
}

std::shared_ptr<const AudioStream::Callback> AudioStream::currentCallback() const {
    std::shared_lock lock(mutex_);
    return callback_;
}

void AudioStream::bind(Callback callback) {
    auto stored = std::make_shared<const Callback>(std::move(callback));
    std::unique_lock lock(mutex_);
    callback_ = std::move(stored);
}

void AudioStream::bind(TaskPriority, Callback callback, platform::TaskPool* pool) {
    // The pool runs every priority alike; the priority is kept for callers that tune it.
    platform::TaskPool* target = pool ? pool : &platform::TaskPool::shared();
    auto shared = std::make_shared<const Callback>(std::move(callback));
    bind(Callback([shared, target](const std::vector<float>& chunk, double start) {
        target->submit([shared, chunk, start] {
            try {
                (*shared)(chunk, start);
            } catch (...) {
                // A detached delivery has no one to report to.
            }
        });
    }));
}

void AudioStream::unbind() {
    std::unique_lock lock(mutex_);
    callback_.reset();
}

}  // namespace ostrel
