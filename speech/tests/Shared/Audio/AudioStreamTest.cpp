#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <numeric>

#include "platform/TaskPool.hpp"
#include "speech/Shared/Audio/AudioStream.hpp"

using namespace ostrel;
using Chunking = AudioStreamChunkingStrategy;
using Startup = AudioStreamStartupStrategy;

namespace {

// Stream samples numbered from `from` (the value is the sample's index + 1, so zeros
// from silence or gaps stand out).
std::vector<float> numbered(long from, long n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(from + i + 1);
    return x;
}

struct Received {
    std::vector<AudioStream::Chunk> chunks;
    void bindTo(AudioStream& s) {
        s.bind([this](const std::vector<float>& c, double t) { chunks.emplace_back(c, t); });
    }
};

AudioStream standard(Chunking c, Startup s, double start = 0) {
    return AudioStream(1.0, 0.5, start, c, s, 16000);
}

}  // namespace

TEST(AudioStream, SizesOfTheStandardStream) {
    auto s = standard(Chunking::useFixedSkip, Startup::waitForFullChunk);
    EXPECT_EQ(s.chunkSize(), 16000);
    EXPECT_EQ(s.skipSize(), 8000);
    EXPECT_EQ(s.bufferCapacity(), 24000);
    EXPECT_EQ(s.overlapSize(), 8000);
    EXPECT_DOUBLE_EQ(s.chunkOverlap(), 0.5);
    AudioStream noSkip(0.25, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    EXPECT_EQ(noSkip.skipSize(), 4000);
    EXPECT_EQ(noSkip.bufferCapacity(), 8000);
    AudioStream sized(1.0, 0.5, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000, 3.0);
    EXPECT_EQ(sized.bufferCapacity(), 48000);
    // Halves round away from zero: 0.00003125 s at 16 kHz is 0.5 samples.
    AudioStream half(0.00003125, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    EXPECT_EQ(half.chunkSize(), 1);
}

TEST(AudioStream, InvalidConfigurations) {
    struct Case {
        double duration;
        std::optional<double> skip, capacity;
        AudioStreamErrorCase expected;
    } cases[] = {
        {0.00001, std::nullopt, std::nullopt, AudioStreamErrorCase::invalidChunkDuration},
        {1.0, 1.5, std::nullopt, AudioStreamErrorCase::invalidChunkSkip},
        {1.0, 0.00001, std::nullopt, AudioStreamErrorCase::invalidChunkSkip},
        {1.0, 0.5, 0.9, AudioStreamErrorCase::bufferTooSmall},
    };
    for (const auto& c : cases) {
        try {
            AudioStream(c.duration, c.skip, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000, c.capacity);
            ADD_FAILURE() << c.duration;
        } catch (const AudioStreamError& e) {
            EXPECT_EQ(e.errorCase(), c.expected);
        }
    }
}

TEST(AudioStream, StartSilentWithFixedSkip) {
    auto s = standard(Chunking::useFixedSkip, Startup::startSilent, 10.0);
    Received r;
    r.bindTo(s);
    s.write(numbered(0, 7999));
    EXPECT_TRUE(r.chunks.empty());
    s.write(numbered(7999, 1));
    ASSERT_EQ(r.chunks.size(), 1u);
    EXPECT_DOUBLE_EQ(r.chunks[0].second, 9.5);
    ASSERT_EQ(r.chunks[0].first.size(), 16000u);
    EXPECT_EQ(r.chunks[0].first[7999], 0.0f);
    EXPECT_EQ(r.chunks[0].first[8000], 1.0f);
    for (long k = 8000; k < 40000; k += 1000) s.write(numbered(k, 1000));
    ASSERT_EQ(r.chunks.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(r.chunks[i].second, 10.0 + 0.5 * (i - 1));
        EXPECT_EQ(r.chunks[i].first.front(), static_cast<float>(8000 * (i - 1) + 1));
        EXPECT_EQ(r.chunks[i].first.back(), static_cast<float>(8000 * (i - 1) + 16000));
    }
}

TEST(AudioStream, RampUpWithFixedSkip) {
    auto s = standard(Chunking::useFixedSkip, Startup::rampUpChunkSize, 2.0);
    Received r;
    r.bindTo(s);
    for (long k = 0; k < 32000; k += 500) s.write(numbered(k, 500));
    ASSERT_EQ(r.chunks.size(), 4u);  // after 8,000, 16,000, 24,000 and 32,000 samples
    EXPECT_EQ(r.chunks[0].first.size(), 8000u);
    EXPECT_DOUBLE_EQ(r.chunks[0].second, 2.0);
    EXPECT_EQ(r.chunks[1].first.size(), 16000u);
    EXPECT_DOUBLE_EQ(r.chunks[1].second, 2.0);
    EXPECT_EQ(r.chunks[1].first.front(), 1.0f);
    EXPECT_EQ(r.chunks[2].first.size(), 16000u);
    EXPECT_DOUBLE_EQ(r.chunks[2].second, 2.5);
    EXPECT_EQ(r.chunks[2].first.front(), 8001.0f);
    EXPECT_DOUBLE_EQ(r.chunks[3].second, 3.0);
    EXPECT_EQ(r.chunks[3].first.back(), 32000.0f);
}

TEST(AudioStream, WaitForFullChunk) {
    auto s = standard(Chunking::useFixedSkip, Startup::waitForFullChunk);
    s.write(numbered(0, 15999));
    EXPECT_FALSE(s.hasNewChunk());
    EXPECT_FALSE(s.readChunkIfAvailable());
    s.write(numbered(15999, 1));
    auto chunk = s.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->first.size(), 16000u);
    EXPECT_DOUBLE_EQ(chunk->second, 0.0);
    EXPECT_FALSE(s.readChunkIfAvailable());
}

TEST(AudioStream, MostRecentKeepsOnlyTheNewestChunk) {
    auto s = standard(Chunking::useMostRecent, Startup::waitForFullChunk);
    Received r;
    r.bindTo(s);
    s.write(numbered(0, 40000));
    ASSERT_EQ(r.chunks.size(), 1u);
    EXPECT_DOUBLE_EQ(r.chunks[0].second, 1.5);
    EXPECT_EQ(r.chunks[0].first.front(), 24001.0f);
    EXPECT_EQ(r.chunks[0].first.back(), 40000.0f);
    EXPECT_EQ(s.writeIndex(), 8000);
    // The overlap is the start of the next chunk.
    s.write(numbered(40000, 8000));
    ASSERT_EQ(r.chunks.size(), 2u);
    EXPECT_DOUBLE_EQ(r.chunks[1].second, 2.0);
    EXPECT_EQ(r.chunks[1].first.front(), 32001.0f);
}

TEST(AudioStream, FixedSkipOverflowKeepsTheNewestBuffer) {
    for (long piece : {100000L, 1000L, 333L}) {
        SCOPED_TRACE(piece);
        auto s = standard(Chunking::useFixedSkip, Startup::waitForFullChunk);
        for (long k = 0; k < 100000; k += piece) s.write(numbered(k, std::min(piece, 100000 - k)));
        EXPECT_EQ(s.writeIndex(), 24000);
        EXPECT_NEAR(s.bufferStartTime(), 4.75, 1e-9);
        auto chunk = s.readChunkIfAvailable();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->first.front(), 76001.0f);
        EXPECT_NEAR(chunk->second, 4.75, 1e-9);
    }
}

TEST(AudioStream, EmptyWriteChangesNothing) {
    auto s = standard(Chunking::useFixedSkip, Startup::startSilent);
    int calls = 0;
    s.bind([&](const std::vector<float>&, double) { ++calls; });
    s.write(std::vector<float>{}, 100.0);
    EXPECT_EQ(s.writeIndex(), 8000);
    EXPECT_DOUBLE_EQ(s.bufferStartTime(), -0.5);
    EXPECT_EQ(calls, 0);
}

TEST(AudioStream, TimedWritesInsertGapsAndRewind) {
    auto s = standard(Chunking::useFixedSkip, Startup::waitForFullChunk);
    s.write(numbered(0, 1000), 1000 / 16000.0);  // on time
    EXPECT_EQ(s.writeIndex(), 1000);
    // Ends 500 samples later than the buffer's end plus its length: 500 zeros first.
    s.write(numbered(1000, 1000), 2500 / 16000.0);
    EXPECT_EQ(s.writeIndex(), 2500);
    // Ends 300 samples before the current end: the newest 300 + 200 are overwritten.
    s.write(numbered(5000, 200), 2200 / 16000.0);
    EXPECT_EQ(s.writeIndex(), 2200);
    s.write(numbered(9000, 13800));
    auto chunk = s.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    const auto& c = chunk->first;
    EXPECT_EQ(c[999], 1000.0f);
    EXPECT_EQ(c[1000], 0.0f);
    EXPECT_EQ(c[1499], 0.0f);
    EXPECT_EQ(c[1500], 1001.0f);
    EXPECT_EQ(c[1999], 1500.0f);  // kept: only the newest 500 were rewound
    EXPECT_EQ(c[2000], 5001.0f);
    EXPECT_EQ(c[2199], 5200.0f);
    EXPECT_EQ(c[2200], 9001.0f);
}

TEST(AudioStream, RewindPastTheBufferStartMovesItEarlier) {
    auto s = standard(Chunking::useFixedSkip, Startup::waitForFullChunk, 1.0);
    s.write(numbered(0, 100));
    s.write(numbered(0, 400), 1.0 + 200 / 16000.0);  // ends at sample 200 of the stream: starts 200 before the buffer
    EXPECT_EQ(s.writeIndex(), 400);
    EXPECT_NEAR(s.bufferStartTime(), 1.0 - 200 / 16000.0, 1e-12);
}

TEST(AudioStream, FailingCallbackStopsTheWriteAndKeepsTheRest) {
    auto s = AudioStream(0.1, 0.1, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000, 1.0);
    int calls = 0;
    s.bind([&](const std::vector<float>&, double) {
        if (++calls == 1) throw std::runtime_error("consumer failed");
    });
    EXPECT_THROW(s.write(numbered(0, 4800)), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.writeIndex(), 3200);  // two chunks still buffered
    s.write(numbered(4800, 1));
    EXPECT_EQ(calls, 3);
}

TEST(AudioStream, UnbindingInsideTheCallbackStopsDelivery) {
    auto s = AudioStream(0.1, 0.1, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000, 1.0);
    int calls = 0;
    s.bind([&](const std::vector<float>&, double) {
        ++calls;
        s.unbind();
    });
    s.write(numbered(0, 4800));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(s.readChunkIfAvailable());
    EXPECT_TRUE(s.readChunkIfAvailable());
    EXPECT_FALSE(s.readChunkIfAvailable());
}

TEST(AudioStream, GenericCollectionsAndPolling) {
    auto s = AudioStream(0.1, 0.05, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    s.write(numbered(0, 1600));
    auto sum = s.withChunkIfAvailable<std::deque<float>>([](std::deque<float> chunk, double start) {
        return std::accumulate(chunk.begin(), chunk.end(), 0.0) + start;
    });
    ASSERT_TRUE(sum);
    EXPECT_DOUBLE_EQ(*sum, 1600.0 * 1601 / 2);
    EXPECT_FALSE(s.withChunkIfAvailable([](std::vector<float>, double) { return 1; }));
    std::vector<std::deque<float>> got;
    s.bind(std::function<void(std::deque<float>, double)>([&](std::deque<float> c, double) { got.push_back(std::move(c)); }));
    s.write(numbered(1600, 800));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].front(), 801.0f);
}

TEST(AudioStream, AsynchronousDeliveryDoesNotBlockTheWriter) {
    platform::TaskPool pool(2);
    auto s = AudioStream(0.1, 0.1, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<int> delivered{0};
    std::mutex m;
    std::vector<double> starts;
    s.bind(AudioStream::TaskPriority::utility,
           [&, gate](const std::vector<float>& c, double t) {
               gate.wait();
               std::lock_guard lock(m);
               starts.push_back(t);
               EXPECT_EQ(c.size(), 1600u);
               ++delivered;
           },
           &pool);
    s.write(numbered(0, 3200));  // returns although both deliveries wait on the gate
    EXPECT_EQ(delivered.load(), 0);
    release.set_value();
    pool.submit([] {}).get();
    for (int i = 0; i < 1000 && delivered.load() < 2; ++i) std::this_thread::yield();
    pool.submit([] {}).get();
    std::lock_guard lock(m);
    ASSERT_EQ(starts.size(), 2u);
    std::sort(starts.begin(), starts.end());
    EXPECT_DOUBLE_EQ(starts[1], 0.1);
}

TEST(AudioStream, BuffersOfOtherFormatsAreConverted) {
    auto s = AudioStream(0.1, 0.1, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    platform::AudioPCMBuffer stereo(platform::AudioFormat{48000, 2, platform::SampleFormat::float32, true}, 4800);
    for (int i = 0; i < 4800; ++i) {
        stereo.floatChannelData(0)[2 * i] = 0.25f;
        stereo.floatChannelData(1)[2 * i] = 0.25f;
    }
    stereo.setFrameLength(4800);
    s.write(stereo);
    EXPECT_NEAR(static_cast<double>(s.writeIndex()), 1600, 2);
    auto chunk = s.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    EXPECT_NEAR(chunk->first[800], 0.25f, 1e-3);

    platform::AudioSampleBuffer missing;
    missing.numSamples = 10;
    const long before = s.writeIndex();
    EXPECT_THROW(s.write(missing), AudioConverterError);
    EXPECT_EQ(s.writeIndex(), before);

    platform::AudioSampleBuffer sb;
    sb.formatDescription = platform::AudioStreamDescription{16000, true, platform::SampleFormat::int16, 1, true};
    sb.numSamples = 1600;
    sb.buffers.push_back(std::vector<std::byte>(3200));
    s.write(sb);
    EXPECT_EQ(s.writeIndex(), before + 1600);
}

TEST(AudioStream, ConcurrentWriterAndPoller) {
    auto s = AudioStream(0.1, 0.05, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000, 10.0);
    std::atomic<bool> done{false};
    long taken = 0;
    std::thread poller([&] {
        while (!done.load() || s.hasNewChunk()) {
            if (auto c = s.readChunkIfAvailable()) {
                EXPECT_EQ(c->first.size(), 1600u);
                EXPECT_NEAR(c->second, 0.05 * taken, 1e-9);
                EXPECT_EQ(c->first.front(), static_cast<float>(800 * taken + 1));
                ++taken;
            }
        }
    });
    for (long k = 0; k < 80000; k += 160) s.write(numbered(k, 160));
    done = true;
    poller.join();
    EXPECT_EQ(taken, (80000 - 1600) / 800 + 1);
}
