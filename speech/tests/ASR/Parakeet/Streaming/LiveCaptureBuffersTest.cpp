// Every recogniser that takes live buffers, fed as a sound server delivers them: 4 s at 44.1 or
// 48 kHz, mono or stereo, in small buffers. The stream must reach the recogniser whole: the
// 64,000 samples a conversion of the whole recording gives, the resampler's held-back delay
// included once finish() runs (here without models, so finish fails after taking the tail and
// the buffered count shows it).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/Audio/AudioBuffer.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedAsrManager.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"

using namespace ostrel;
using platform::AudioFormat;
using platform::AudioPCMBuffer;
using platform::SampleFormat;

namespace {

// The calls the test makes on a recogniser.
struct Recogniser {
    std::function<void(const AudioPCMBuffer&)> append;
    std::function<void()> finish;
    std::function<std::size_t()> buffered;
    std::function<void()> reset;
};

struct Maker {
    const char* name;
    std::function<Recogniser(std::shared_ptr<void>&)> make;
};

template <class M, class... Args>
std::shared_ptr<M> hold(std::shared_ptr<void>& keep, Args&&... args) {
    auto m = std::make_shared<M>(std::forward<Args>(args)...);
    keep = m;
    return m;
}

const UnifiedConfig kUnified = UnifiedConfig::standard(70, 13, 13);

const std::vector<Maker>& makers() {
    static const std::vector<Maker> all{
        {"end-of-utterance",
         [](std::shared_ptr<void>& keep) {
             auto m = hold<StreamingEouAsrManager>(keep);
             return Recogniser{[m](const AudioPCMBuffer& b) { m->appendAudio(b); }, [m] { m->finish(); },
                               [m] { return m->bufferedSamples(); }, [m] { m->reset(); }};
         }},
        {"English cache-aware",
         [](std::shared_ptr<void>& keep) {
             auto m = hold<StreamingNemotronAsrManager>(keep);
             return Recogniser{[m](const AudioPCMBuffer& b) { m->appendAudio(b); }, [m] { m->finish(); },
                               [m] { return m->bufferedSamples(); }, [m] { m->reset(); }};
         }},
        {"multilingual",
         [](std::shared_ptr<void>& keep) {
             auto m = hold<StreamingNemotronMultilingualAsrManager>(keep);
             return Recogniser{[m](const AudioPCMBuffer& b) { m->appendAudio(b); }, [m] { m->finish(); },
                               [m] { return m->stream().bufferedSamples - m->stream().audioBufferOffset; },
                              [m] { m->reset(); }};
         }},
        {"unified streaming",
         [](std::shared_ptr<void>& keep) {
             auto m = hold<StreamingUnifiedAsrManager>(keep, platform::ml::ModelConfiguration{}, kUnified,
                                                       UnifiedEncoderPrecision::int8);
             return Recogniser{[m](const AudioPCMBuffer& b) { m->appendAudio(b); }, [m] { m->finish(); },
                               [m] { return m->keptSamples(); }, [m] { m->reset(); }};
         }},
        {"unified offline",
         [](std::shared_ptr<void>& keep) {
             auto m = hold<UnifiedAsrManager>(keep, platform::ml::ModelConfiguration{}, kUnified,
                                              UnifiedEncoderPrecision::int8);
             return Recogniser{[m](const AudioPCMBuffer& b) { m->appendAudio(b); }, [m] { m->finish(); },
                               [m] { return m->bufferedSampleCount(); }, [m] { m->reset(); }};
         }},
    };
    return all;
}

// Capture buffers of a 0.3 tone: interleaved float, as the sound server hands them out.
std::vector<AudioPCMBuffer> capture(int rate, int channels, long seconds, long bufferFrames) {
    std::vector<AudioPCMBuffer> out;
    const long frames = rate * seconds;
    for (long at = 0; at < frames; at += bufferFrames) {
        const long n = std::min(bufferFrames, frames - at);
        AudioPCMBuffer b(AudioFormat{double(rate), std::uint32_t(channels), SampleFormat::float32, channels > 1},
                         std::uint32_t(n));
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                b.floatChannelData(std::uint32_t(c))[std::size_t(i) * b.floatStride()] =
                    0.3f * float(std::sin(2 * M_PI * 440 * double(at + i) / rate));
        b.setFrameLength(std::uint32_t(n));
        out.push_back(std::move(b));
    }
    return out;
}

struct Feed {
    int rate, channels;
    long bufferFrames;
};

}  // namespace

TEST(LiveCaptureBuffers, EveryRecogniserKeepsTheWholeStreamAtEveryRateAndBufferSize) {
    const std::vector<Feed> feeds{{48000, 2, 128}, {48000, 2, 256}, {48000, 1, 10},   {48000, 1, 1024},
                                  {44100, 2, 10},  {44100, 2, 1024}, {44100, 1, 128}, {44100, 1, 256}};
    for (const auto& feed : feeds) {
        const auto buffers = capture(feed.rate, feed.channels, 4, feed.bufferFrames);
        // What the same stream leaves before its end: all but the filter's delay.
        AudioStreamResampler reference;
        std::size_t beforeEnd = 0;
        for (const auto& b : buffers) beforeEnd += reference.convert(b).size();
        ASSERT_GT(beforeEnd, 63900u);
        for (const auto& maker : makers()) {
            SCOPED_TRACE(std::string(maker.name) + " at " + std::to_string(feed.rate) + " Hz, " +
                         std::to_string(feed.channels) + " channel(s), buffers of " + std::to_string(feed.bufferFrames));
            std::shared_ptr<void> keep;
            auto r = maker.make(keep);
            for (const auto& b : buffers) r.append(b);
            EXPECT_EQ(r.buffered(), beforeEnd);
            EXPECT_ANY_THROW(r.finish()) << "no models loaded";
            EXPECT_EQ(r.buffered(), 64000u) << "finish takes the resampler's tail";
        }
    }
}

// A reset in the middle of a take at 48 kHz forgets the samples the resampler held back: the next
// take reaches the recogniser as it reaches a fresh one, its end included.
TEST(LiveCaptureBuffers, AResetMidTakeStartsTheNextTakeAsAFreshRecogniserWould) {
    for (const Feed& feed : {Feed{48000, 2, 256}, Feed{48000, 1, 10}, Feed{44100, 1, 1024}}) {
        const auto buffers = capture(feed.rate, feed.channels, 4, feed.bufferFrames);
        AudioStreamResampler reference;
        std::size_t beforeEnd = 0;
        for (const auto& b : buffers) beforeEnd += reference.convert(b).size();
        for (const auto& maker : makers()) {
            SCOPED_TRACE(std::string(maker.name) + " at " + std::to_string(feed.rate) + " Hz, " +
                         std::to_string(feed.channels) + " channel(s), buffers of " + std::to_string(feed.bufferFrames));
            std::shared_ptr<void> keep;
            auto r = maker.make(keep);
            for (std::size_t i = 0; i < buffers.size() / 3; ++i) r.append(buffers[i]);
            ASSERT_GT(r.buffered(), 0u);
            r.reset();
            EXPECT_EQ(r.buffered(), 0u);
            for (const auto& b : buffers) r.append(b);
            EXPECT_EQ(r.buffered(), beforeEnd);
            EXPECT_ANY_THROW(r.finish()) << "no models loaded";
            EXPECT_EQ(r.buffered(), 64000u) << "finish takes the resampler's tail of this take alone";
        }
    }
}
