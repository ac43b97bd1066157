#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrManager.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "support/NonFiniteSamples.hpp"

namespace ostrel {
namespace {

using platform::AudioFormat;
using platform::AudioPCMBuffer;
using platform::SampleFormat;

// A burst of constant level starting at a whole encoder frame; the scripted decoder hears a
// token with id round(level * 10) at the burst's first frame.
struct Burst {
    int frame;
    float level;
    double seconds = 0.4;
};

// 16 kHz mono samples of `seconds` with the bursts.
std::vector<float> burstAudio(double seconds, const std::vector<Burst>& bursts, double rate = 16000) {
    std::vector<float> audio(static_cast<std::size_t>(std::llround(seconds * rate)), 0.0f);
    for (const Burst& b : bursts) {
        const auto from = static_cast<std::size_t>(std::llround(b.frame * 0.08 * rate));
        const auto to = std::min(audio.size(), from + static_cast<std::size_t>(std::llround(b.seconds * rate)));
        std::fill(audio.begin() + static_cast<std::ptrdiff_t>(from), audio.begin() + static_cast<std::ptrdiff_t>(to),
                  b.level);
    }
    return audio;
}

// The audio as a sound server hands it out: interleaved float buffers of `frames` frames, every
// channel the same.
std::vector<AudioPCMBuffer> captureBuffers(const std::vector<float>& audio, double rate, std::uint32_t channels,
                                           std::size_t frames) {
    std::vector<AudioPCMBuffer> out;
    const AudioFormat format{rate, channels, SampleFormat::float32, channels > 1};
    for (std::size_t at = 0; at < audio.size(); at += frames) {
        const std::size_t n = std::min(frames, audio.size() - at);
        AudioPCMBuffer b(format, static_cast<std::uint32_t>(frames));
        float* data = b.floatChannelData(0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::uint32_t c = 0; c < channels; ++c) data[channels * i + c] = audio[at + i];
        b.setFrameLength(static_cast<std::uint32_t>(n));
        out.push_back(std::move(b));
    }
    return out;
}

// The audio as buffers of 100 ms at 44.1 kHz, two channels interleaved.
std::vector<AudioPCMBuffer> stereoBuffers(const std::vector<float>& audio44k) {
    return captureBuffers(audio44k, 44100, 2, 4410);
}

AudioPCMBuffer monoBuffer(const std::vector<float>& samples) {
    AudioPCMBuffer b(AudioFormat::monoFloat(16000), static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), b.floatChannelData(0));
    b.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    return b;
}

// Stands in for the batch recogniser's window decode: a token at the first frame of every burst
// it has not emitted before, with the next scripted confidence (or failure).
class ScriptedWindows {
public:
    struct Call {
        std::int64_t startFrame;
        std::size_t samples;
        bool isLast;
        std::vector<int> previousTokens;
        std::optional<int> stateLastToken;
        std::vector<int> previousTimes;
        std::vector<float> audio;
        std::int64_t stateLayers;
        std::optional<Language> language;
    };
    struct Step {
        float confidence = 1.0f;
        bool fails = false;
        int dropped = 0;               // previously emitted tokens this window claims to decode again
        bool withoutTimes = false;     // answers with fewer timestamps than tokens
    };

    explicit ScriptedWindows(std::vector<Step> steps = {}) : steps_(std::move(steps)) {}

    SlidingWindowAsrManager::WindowDecoder decoder() {
        return [this](AsrManager&, const std::vector<float>& window, TdtDecoderState& state,
                      const std::vector<int>& previous, const std::optional<std::vector<int>>& previousTimes,
                      int offset, bool isLast, std::optional<Language> language, std::stop_token) {
            Step step;
            std::function<void()> hold;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back({offset, window.size(), isLast, previous, state.lastToken,
                                  previousTimes.value_or(std::vector<int>{}), window,
                                  state.hiddenState ? state.hiddenState->shape()[0] : 0, language});
                const std::size_t index = calls_.size() - 1;
                if (index < steps_.size()) step = steps_[index];
                if (index == holdIndex_) hold = holdHook_;
            }
            if (hold) hold();
            if (step.fails) throw std::runtime_error("window " + std::to_string(calls_.size()) + " broke");
            state.lastToken = 42;  // carried to the next window
            int latest = -1;
            if (previousTimes)
                for (const int t : *previousTimes) latest = std::max(latest, t);
            AsrManager::ChunkResult r;
            r.encoderSequenceLength = 188;
            const std::size_t frames = window.size() / 1280;
            auto levelOf = [&](std::size_t f) {
                if (f >= frames) return 0.0f;
                float sum = 0;
                for (std::size_t i = f * 1280; i < (f + 1) * 1280; ++i) sum += std::fabs(window[i]);
                return sum / 1280;
            };
            bool wasLoud = false;
            for (std::size_t f = 0; f < frames; ++f) {
                const float level = levelOf(f);
                const bool loud = level > 0.3f;
                if (loud && !wasLoud && offset + static_cast<int>(f) > latest) {
                    // A window need not start on a frame of the burst grid: the burst's level is
                    // read where it is whole.
                    const float whole = std::max(level, levelOf(f + 1));
                    r.tokens.push_back(static_cast<int>(std::lround(whole * 10)));
                    r.timestamps.push_back(static_cast<int>(f));
                    r.confidences.push_back(step.confidence);
                }
                wasLoud = loud;
            }
            r.droppedPreviousTokens = step.dropped;
            if (step.withoutTimes && !r.timestamps.empty()) r.timestamps.pop_back();
            return r;
        };
    }

    // Runs `hook` inside window `index`'s decode, before it answers.
    void holdInside(std::size_t index, std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        holdIndex_ = index;
        holdHook_ = std::move(hook);
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
    std::vector<Call> calls_;
    std::size_t holdIndex_ = static_cast<std::size_t>(-1);
    std::function<void()> holdHook_;
};

class LiveRecognizer : public ::testing::Test {
protected:
    LiveRecognizer() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
        // 5 "▁he", 6 "llo", 7 "▁world", 8 "▁again", 9 ".", 10 "▁ok"
        testing::writeTinyModelSet(tmp / "set", {});
        models = AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v2);
    }
    ~LiveRecognizer() override { platform::SystemLog::shared().setEcho(nullptr); }

    std::unique_ptr<SlidingWindowAsrManager> started(ScriptedWindows& script,
                                                     SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaultConfig()) {
        auto asr = std::make_unique<SlidingWindowAsrManager>(config, script.decoder());
        asr->loadModels(models);
        asr->startStreaming(AudioSource::microphone);
        return asr;
    }

    static std::vector<SlidingWindowTranscriptionUpdate> drain(SlidingWindowUpdateStream& stream) {
        std::vector<SlidingWindowTranscriptionUpdate> out;
        while (auto u = stream.tryNext()) out.push_back(std::move(*u));
        return out;
    }

    static bool logged(const std::string& category, const std::string& text) {
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == category && e.message.find(text) != std::string::npos) return true;
        return false;
    }

    platform::ml::testing::TempFolder tmp;
    AsrModels models;
};

// Bursts heard as: frame 13 "again", 130 "world", 200 "ok", 340 "he".
const std::vector<Burst> thirtySeconds{{13, 0.8f}, {130, 0.7f}, {200, 1.0f}, {340, 0.5f}};

TEST_F(LiveRecognizer, ThirtySecondsOfStereoAt44kGiveThreeWindowsOnTheAbsoluteTimeAxis) {
    ScriptedWindows script;
    auto asr = started(script);
    auto updates = asr->transcriptionUpdates();
    for (const auto& b : stereoBuffers(burstAudio(30, thirtySeconds, 44100))) asr->streamAudio(b);
    EXPECT_EQ(asr->finish(), "again world ok he");

    const auto calls = script.calls();
    ASSERT_EQ(calls.size(), 3u);
    // 0 to 13 s once 13 s had arrived; 9 to 24 s, from the first frame boundary after 9 s (9 s is
    // half-way into frame 112); then 20 to 30 s at the end, the last chunk.
    EXPECT_EQ(calls[0].startFrame, 0);
    EXPECT_EQ(calls[0].samples, 208000u);
    EXPECT_FALSE(calls[0].isLast);
    EXPECT_EQ(calls[1].startFrame, 113);
    EXPECT_EQ(calls[1].samples, 384000u - 113 * 1280);
    EXPECT_FALSE(calls[1].isLast);
    EXPECT_EQ(calls[2].startFrame, 320000 / 1280);
    EXPECT_EQ(calls[2].samples, 160000u);
    EXPECT_TRUE(calls[2].isLast);
    // Each window continues from the tokens and decoder state of the one before.
    EXPECT_EQ(calls[1].previousTokens, (std::vector<int>{8, 7}));
    EXPECT_EQ(calls[1].stateLastToken, 42);

    const auto seen = drain(updates);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "again world");
    EXPECT_EQ(seen[0].tokens(), (std::vector<std::string>{" again", " world"}));
    EXPECT_EQ(seen[0].tokenIds, (std::vector<int>{8, 7}));
    EXPECT_TRUE(seen[0].isConfirmed);  // 13 s received, confidence 1
    EXPECT_TRUE(seen[1].isConfirmed);
    ASSERT_EQ(seen[2].tokenTimings.size(), 1u);
    // Frame 340 of the stream (one frame of emission delay), not frame 90 of the window.
    EXPECT_DOUBLE_EQ(seen[2].tokenTimings[0].startTime, 339 * 0.08);
    // The second window starts on frame 113, so the burst at frame 200 is stamped 199 as the other
    // windows stamp theirs, not half a frame off.
    EXPECT_DOUBLE_EQ(seen[1].tokenTimings[0].startTime, 199 * 0.08);
    EXPECT_FALSE(seen[0].ctcDetectedTerms);
    EXPECT_FALSE(seen[0].ctcAppliedTerms);
    EXPECT_EQ(asr->processedChunks(), 3);
    // Every window was confirmed: each promoted the one before it, in order.
    EXPECT_TRUE(seen[2].isConfirmed);
    EXPECT_EQ(asr->confirmedTranscript(), "again world ok");
    EXPECT_EQ(asr->volatileTranscript(), "he");
    EXPECT_TRUE(logged("SlidingWindowASR", "Final transcription: 17 characters"));
    EXPECT_FALSE(logged("SlidingWindowASR", "failed during streaming"));
    EXPECT_FALSE(asr->lastWindowError());
}

// The configured language reaches every window's decode, the flushed last one included, so the
// script filter and the blocklist run on each; without one, none gets a language.
TEST_F(LiveRecognizer, EveryWindowIsDecodedInTheConfiguredLanguage) {
    for (const std::optional<Language> language : {std::optional<Language>(Language::french),
                                                   std::optional<Language>(Language::russian),
                                                   std::optional<Language>()}) {
        SCOPED_TRACE(language ? static_cast<int>(*language) : -1);
        SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaultConfig();
        config.language = language;
        ScriptedWindows script;
        auto asr = started(script, config);
        for (const auto& b : stereoBuffers(burstAudio(30, thirtySeconds, 44100))) asr->streamAudio(b);
        EXPECT_EQ(asr->finish(), "again world ok he");
        const auto calls = script.calls();
        ASSERT_EQ(calls.size(), 3u);
        for (const auto& call : calls) EXPECT_EQ(call.language, language) << "window at frame " << call.startFrame;
    }
}

TEST_F(LiveRecognizer, ConfirmationWaitsForContextAndConfidenceAndPromotesTheVolatileText) {
    // Low confidence for the first two windows, high for the third.
    ScriptedWindows script({{0.5f}, {0.5f}, {0.95f}});
    auto asr = started(script);
    auto updates = asr->transcriptionUpdates();
    for (const auto& b : stereoBuffers(burstAudio(30, thirtySeconds, 44100))) asr->streamAudio(b);
    const std::string text = asr->finish();
    const auto seen = drain(updates);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].isConfirmed);
    EXPECT_FALSE(seen[1].isConfirmed);
    EXPECT_TRUE(seen[2].isConfirmed);
    // The confirmed window promoted what was volatile before it and is the volatile text now.
    EXPECT_EQ(asr->confirmedTranscript(), "again world ok");
    EXPECT_EQ(asr->volatileTranscript(), "he");
    EXPECT_TRUE(logged("SlidingWindowASR", "VOLATILE (0.5): low confidence - updated volatile 'ok'"));
    EXPECT_EQ(text, "again world ok he");
    EXPECT_EQ(asr->finish(), text);  // again: the same text
}

TEST_F(LiveRecognizer, AWindowWithTooLittleContextIsNeverConfirmed) {
    ScriptedWindows script;
    auto asr = started(script);
    auto updates = asr->transcriptionUpdates();
    asr->streamAudio(monoBuffer(burstAudio(5, {{13, 0.7f}})));
    EXPECT_EQ(asr->finish(), "world");
    const auto calls = script.calls();
    ASSERT_EQ(calls.size(), 1u);  // only the flush, 0 to 5 s, as the last chunk
    EXPECT_EQ(calls[0].samples, 80000u);
    EXPECT_TRUE(calls[0].isLast);
    const auto seen = drain(updates);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].isConfirmed);  // confidence 1, but only 5 s received
    EXPECT_TRUE(logged("SlidingWindowASR", "VOLATILE (1.0): insufficient context (5.0s) - updated volatile 'world'"));
    EXPECT_EQ(asr->confirmedTranscript(), "");
    EXPECT_EQ(asr->volatileTranscript(), "world");
}

TEST_F(LiveRecognizer, FinishWithoutAudioGivesTheEmptyText) {
    ScriptedWindows script;
    auto asr = started(script);
    EXPECT_EQ(asr->finish(), "");
    EXPECT_TRUE(script.calls().empty());
    EXPECT_TRUE(logged("SlidingWindowASR", "Final transcription: 0 characters"));
}

TEST_F(LiveRecognizer, WindowFailures) {
    {
        SCOPED_TRACE("every window fails: the last error");
        ScriptedWindows script({{1, true}, {1, true}, {1, true}});
        auto asr = started(script);
        for (const auto& b : stereoBuffers(burstAudio(30, thirtySeconds, 44100))) asr->streamAudio(b);
        try {
            asr->finish();
            FAIL() << "no error";
        } catch (const SlidingWindowAsrError& e) {
            EXPECT_EQ(e.errorCase(), SlidingWindowAsrError::Case::modelProcessingFailed);
            EXPECT_STREQ(e.what(), "Model processing failed: window 3 broke");
        }
        EXPECT_EQ(asr->failedWindowCount(), 3);
        ASSERT_TRUE(asr->lastWindowError());
        EXPECT_STREQ(asr->lastWindowError()->what(), "Model processing failed: window 3 broke");
        EXPECT_TRUE(logged("SlidingWindowASR", "All 3 window(s) failed to process"));
        EXPECT_TRUE(logged("SlidingWindowASR", "Recovering from model processing error - resetting decoder state"));
        // The schedule moved on after each failure.
        EXPECT_EQ(script.calls().size(), 3u);
        EXPECT_FALSE(script.calls()[1].stateLastToken);  // a fresh decoder state after recovery
    }
    {
        SCOPED_TRACE("one window fails: a warning and the rest of the text");
        ScriptedWindows script({{1}, {1, true}, {1}});
        auto asr = started(script);
        for (const auto& b : stereoBuffers(burstAudio(30, thirtySeconds, 44100))) asr->streamAudio(b);
        EXPECT_EQ(asr->finish(), "again world he");
        EXPECT_TRUE(logged("SlidingWindowASR", "1 window(s) failed during streaming; transcript may be missing segments"));
        ASSERT_TRUE(asr->lastWindowError());
        EXPECT_STREQ(asr->lastWindowError()->what(), "Model processing failed: window 2 broke");
    }
}

TEST_F(LiveRecognizer, StartRefusesAnInvalidChunkAndAMissingModelSet) {
    ScriptedWindows script;
    for (const double chunk : {0.0, -3.0, std::nan("")}) {
        SlidingWindowAsrManager asr(SlidingWindowAsrConfig(chunk, 1.0, 2.0, 2.0, 10.0, 0.85), script.decoder());
        asr.loadModels(models);
        try {
            asr.startStreaming();
            FAIL() << chunk;
        } catch (const SlidingWindowAsrError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Invalid configuration: chunkSeconds = ", 0), 0u) << e.what();
        }
    }
    SlidingWindowAsrManager tooLong(SlidingWindowAsrConfig(11.5, 1.0, 2.0, 2.0, 10.0, 0.85), script.decoder());
    tooLong.loadModels(models);
    EXPECT_THROW(tooLong.startStreaming(), SlidingWindowAsrError);

    SlidingWindowAsrManager unloaded(SlidingWindowAsrConfig::defaultConfig(), script.decoder());
    try {
        unloaded.startStreaming();
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_STREQ(e.what(), "AsrManager not initialized. Call initialize() first.");
    }
    EXPECT_EQ(unloaded.finish(), "");  // no task was started
    EXPECT_EQ(unloaded.failedWindowCount(), 0);
    EXPECT_FALSE(logged("SlidingWindowASR", "failed during streaming"));
}

TEST_F(LiveRecognizer, AResetOrARestartDuringADecodeDiscardsThatWindow) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "startStreaming" : "reset");
        ScriptedWindows script;
        auto asr = started(script);
        SlidingWindowAsrManager* raw = asr.get();
        script.holdInside(0, [raw, restart] {
            if (restart) raw->startStreaming(AudioSource::system);
            else raw->reset();
        });
        // 14 s: the window 0 to 13 s is decoded while its stream is reset under it.
        asr->streamAudio(monoBuffer(burstAudio(14, {{13, 0.8f}, {130, 0.7f}})));
        asr->streamAudio(monoBuffer(burstAudio(5, {{20, 1.0f}})));
        const std::string text = asr->finish();
        const auto calls = script.calls();
        ASSERT_GE(calls.size(), 2u);
        // Neither the stale decoder state nor the stale tokens reach the next window.
        EXPECT_FALSE(calls[1].stateLastToken);
        EXPECT_TRUE(calls[1].previousTokens.empty());
        if (!restart) {
            EXPECT_EQ(asr->confirmedTranscript().find("again"), std::string::npos);
            // The time axis restarted: the 5 s that followed are one window from sample 0.
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1].startFrame, 0);
            EXPECT_EQ(calls[1].samples, 80000u);
            EXPECT_EQ(text, "ok");
        } else {
            // The schedule stays where it was: the window is decoded again for the new start.
            EXPECT_EQ(calls[1].startFrame, 0);
            EXPECT_EQ(calls[1].samples, 208000u);
            EXPECT_EQ(text.rfind("again world", 0), 0u) << text;
            EXPECT_EQ(text.find("again", 1), std::string::npos) << text;  // once only
            EXPECT_EQ(asr->source(), AudioSource::system);
        }
    }
}

TEST_F(LiveRecognizer, AReplacedUpdateStreamEndingDoesNotDisconnectItsSuccessor) {
    ScriptedWindows script;
    auto asr = started(script);
    std::optional<SlidingWindowUpdateStream> first(asr->transcriptionUpdates());
    auto second = asr->transcriptionUpdates();
    first.reset();  // the old consumer goes away after the new one arrived
    asr->streamAudio(monoBuffer(burstAudio(5, {{13, 0.7f}})));
    asr->finish();
    const auto seen = drain(second);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "world");
    EXPECT_FALSE(second.ended());  // finish() does not end the stream

    // A variable given a new stream lets its old one go and hears the new one.
    ScriptedWindows again;
    auto other = started(again);
    auto held = other->transcriptionUpdates();
    held = other->transcriptionUpdates();
    other->streamAudio(monoBuffer(burstAudio(5, {{13, 0.8f}})));
    other->finish();
    const auto heard = drain(held);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "again");
}

TEST_F(LiveRecognizer, CancelEndsTheUpdateStreamAndDecodesNothingMore) {
    ScriptedWindows script;
    auto asr = started(script);
    auto updates = asr->transcriptionUpdates();
    EXPECT_FALSE(updates.ended());
    asr->cancel();
    EXPECT_TRUE(updates.ended());
    EXPECT_FALSE(updates.next());  // ended
    asr->streamAudio(monoBuffer(burstAudio(5, {{13, 0.7f}})));
    EXPECT_EQ(asr->finish(), "");
    EXPECT_TRUE(script.calls().empty());
    asr->cleanup();
    EXPECT_TRUE(logged("SlidingWindowASR", "SlidingWindowAsrManager resources cleaned up"));
}

TEST_F(LiveRecognizer, SixteenKilohertzMonoGoesStraightToTheBatchRecogniser) {
    // The real window decode on the tiny model set: "hello world" at frames 2, 3 and 10.
    SlidingWindowAsrManager asr(SlidingWindowAsrConfig::defaultConfig());
    asr.loadModels(models);
    asr.startStreaming();
    auto updates = asr.transcriptionUpdates();
    asr.streamAudio(monoBuffer(testing::scriptedAudio({{2, 5, 1, 0.9f}, {3, 6, 1, 0.9f}, {10, 7, 1, 0.9f}}, 1024, 80000)));
    EXPECT_EQ(asr.finish(), "hello world");
    const auto u = updates.tryNext();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->tokenIds, (std::vector<int>{5, 6, 7}));
    EXPECT_NEAR(u->confidence, 0.9f, 1e-6);
}

// The real window decode on the tiny model set with 1 s chunks and 1 s of context: 2.5 s heard as
// "▁ok" (frame 2), "▁he llo" (18, 19), "▁ok" (22) and "▁world" (29). The first window (0 to 2 s)
// ends before "▁world"; the last (frame 13 to the end) decodes from five frames before the trailing
// "▁ok" on, hears "▁he llo ▁ok ▁world" and replaces that "▁ok". The "▁ok" it hears again is not the
// one 20 frames before it: the text holds every word of batch transcription, in order.
TEST_F(LiveRecognizer, TheLastWindowKeepsAWordSaidAgainAtItsSeam) {
    const auto audio = testing::scriptedAudio(
        {{2, 10, 1, 0.9f}, {18, 5, 1, 0.9f}, {19, 6, 1, 0.9f}, {22, 10, 1, 0.9f}, {29, 7, 1, 0.9f}}, 1024, 40000);
    AsrManager batch(ASRConfig::defaults(), models);
    TdtDecoderState fresh(2);
    ASSERT_EQ(batch.transcribe(audio, fresh).text, "ok hello ok world");

    SlidingWindowAsrManager asr(SlidingWindowAsrConfig(1.0, 0.5, 1.0, 1.0, 10.0, 0.85));
    asr.loadModels(models);
    asr.startStreaming();
    auto updates = asr.transcriptionUpdates();
    asr.streamAudio(monoBuffer(audio));
    EXPECT_EQ(asr.finish(), "ok hello ok world");
    EXPECT_EQ(asr.volatileTranscript(), "ok hello ok world");
    const auto published = drain(updates);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().tokenIds, (std::vector<int>{10, 7}));
}

TEST_F(LiveRecognizer, WindowScheduleForDifferentLengthsAndBuffers) {
    struct Window {
        std::int64_t startFrame;
        std::size_t samples;
        bool isLast;
        bool operator==(const Window&) const = default;
    };
    struct Case {
        double seconds;
        std::vector<Window> expected;
    };
    for (const Case& c : {Case{5, {{0, 80000, true}}},
                          // Exactly the first window's look-ahead: it is decoded as it arrives.
                          Case{13, {{0, 208000, false}, {113, 208000 - 113 * 1280, true}}},
                          Case{14, {{0, 208000, false}, {113, 224000 - 113 * 1280, true}}},
                          Case{30, {{0, 208000, false}, {113, 384000 - 113 * 1280, false}, {250, 160000, true}}}}) {
        SCOPED_TRACE(c.seconds);
        ScriptedWindows script;
        auto asr = started(script);
        asr->streamAudio(monoBuffer(std::vector<float>(static_cast<std::size_t>(c.seconds * 16000), 0.0f)));
        asr->finish();
        std::vector<Window> seen;
        for (const auto& call : script.calls()) seen.push_back({call.startFrame, call.samples, call.isLast});
        EXPECT_EQ(seen, c.expected);
    }
}

// A complete v3 set already in the folder is loaded from there, with the network off.
TEST_F(LiveRecognizer, AModelSetAlreadyInTheGivenFolderIsLoadedFromIt) {
    testing::TinySetOptions v3;
    v3.version = AsrModelVersion::v3;
    const auto folder = tmp / "parakeet-tdt-0.6b-v3";
    testing::writeTinyModelSet(folder, v3);
    HFClient::setOfflineMode(true);
    SlidingWindowAsrManager asr(SlidingWindowAsrConfig::defaultConfig());
    asr.loadModels(folder);
    HFClient::setOfflineMode(false);
    asr.startStreaming();
    asr.streamAudio(monoBuffer(testing::scriptedAudio({{2, 5, 1, 0.9f}, {3, 6, 1, 0.9f}, {10, 7, 1, 0.9f}}, 8192, 80000)));
    EXPECT_EQ(asr.finish(), "hello world");
    EXPECT_TRUE(std::filesystem::exists(folder / asrModelVersion::vocabularyFile(AsrModelVersion::v3)));
}

TEST_F(LiveRecognizer, MicrophoneSizedBuffersAtAnotherRateReachTheWindowsWhole) {
    // 2 s with a burst heard as "again": one last window, which must hold the 32,000 samples a
    // conversion of the whole recording gives, the resampler's delay included, seams unbroken.
    struct Feed {
        double rate;
        std::uint32_t channels;
        std::size_t frames;
    };
    for (const Feed feed : {Feed{48000, 2, 128}, Feed{48000, 1, 256}, Feed{48000, 2, 1024}, Feed{44100, 1, 10},
                            Feed{44100, 2, 128}}) {
        SCOPED_TRACE(std::to_string(feed.rate) + " Hz, " + std::to_string(feed.channels) + " channel(s), buffers of " +
                     std::to_string(feed.frames));
        const auto audio = burstAudio(2, {{5, 0.8f}}, feed.rate);
        const auto whole = AudioConverter().resampleBuffer(captureBuffers(audio, feed.rate, 1, audio.size())[0]);
        ASSERT_EQ(whole.size(), 32000u);
        ScriptedWindows script;
        auto asr = started(script);
        for (const auto& b : captureBuffers(audio, feed.rate, feed.channels, feed.frames)) asr->streamAudio(b);
        EXPECT_EQ(asr->finish(), "again");
        const auto calls = script.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].isLast);
        ASSERT_EQ(calls[0].audio.size(), whole.size());
        float worst = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::fabs(calls[0].audio[i] - whole[i]));
        EXPECT_LT(worst, 1e-3f);
    }
}

TEST_F(LiveRecognizer, TokensTheNextWindowDecodesAgainLeaveTheTranscriptAndTheTokenLists) {
    // Window 2 claims the last token of window 1 ("world") again, and gives one timestamp too few.
    ScriptedWindows script({{1.0f}, {0.5f, false, 1, true}, {0.5f}});
    auto asr = started(script);
    for (const auto& b : stereoBuffers(burstAudio(30, thirtySeconds, 44100))) asr->streamAudio(b);
    const std::string text = asr->finish();
    const auto calls = script.calls();
    ASSERT_EQ(calls.size(), 3u);
    // "world" left the token list, and "ok" is stored without a known time.
    EXPECT_EQ(calls[2].previousTokens, (std::vector<int>{8, 10}));
    EXPECT_EQ(calls[2].previousTimes, (std::vector<int>{13, -1}));
    // Window 1 was confirmed and became the volatile text; its " world" was taken off again.
    EXPECT_EQ(asr->confirmedTranscript(), "");
    EXPECT_EQ(asr->volatileTranscript(), "again ok he");
    EXPECT_EQ(text, "again ok he");
}

// A buffer of a format no converter takes (no sample rate) is logged and skipped; it is no window
// failure, and the buffers after it are heard.
TEST_F(LiveRecognizer, ABufferThatCannotBeConvertedIsSkippedAndStreamingGoesOn) {
    ScriptedWindows script;
    auto asr = started(script);
    AudioPCMBuffer broken(AudioFormat{0, 1, SampleFormat::float32, false}, 160);
    broken.setFrameLength(160);
    asr->streamAudio(broken);
    asr->streamAudio(monoBuffer(burstAudio(5, {{13, 0.7f}})));
    EXPECT_EQ(asr->finish(), "world");
    EXPECT_TRUE(logged("SlidingWindowASR", "Audio buffer processing error: Audio buffer processing failed: "));
    EXPECT_TRUE(logged("SlidingWindowASR", "Recovering from audio buffer error"));
    EXPECT_EQ(asr->failedWindowCount(), 0);
    EXPECT_FALSE(asr->lastWindowError());
}

TEST_F(LiveRecognizer, AResetStartsTheTimeAxisTheTranscriptsAndTheCountsAgain) {
    ScriptedWindows script;
    auto asr = started(script);
    auto updates = asr->transcriptionUpdates();
    asr->streamAudio(monoBuffer(burstAudio(14, {{13, 0.8f}})));
    ASSERT_TRUE(updates.next());  // the window 0 to 13 s
    asr->reset();
    EXPECT_EQ(asr->confirmedTranscript(), "");
    EXPECT_EQ(asr->volatileTranscript(), "");
    EXPECT_EQ(asr->processedChunks(), 0);
    EXPECT_TRUE(logged("SlidingWindowASR", "SlidingWindowAsrManager reset for source: microphone"));

    // The next 14 s are windowed as if streaming had just begun.
    asr->streamAudio(monoBuffer(burstAudio(14, {{130, 0.7f}})));
    EXPECT_EQ(asr->finish(), "world");
    const auto calls = script.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].startFrame, 0);
    EXPECT_EQ(calls[1].samples, 208000u);
    EXPECT_FALSE(calls[1].isLast);
    EXPECT_TRUE(calls[1].previousTokens.empty());
    EXPECT_EQ(calls[2].startFrame, 113);
    EXPECT_EQ(calls[2].samples, 224000u - 113 * 1280);
    EXPECT_EQ(asr->processedChunks(), 2);
}

// 8 s chunks: the first window is decoded once 10 s have arrived, exactly the context asked for,
// and its confidence is exactly the threshold or just below it.
TEST_F(LiveRecognizer, AWindowWithExactlyTheContextAndConfidenceItNeedsIsConfirmed) {
    struct Case {
        float confidence;
        bool confirmed;
        const char* line;
    };
    for (const Case& c : {Case{0.5f, true, "CONFIRMED (0.5, 10.0s context): promoted to confirmed; new volatile 'world'"},
                          Case{0.4f, false, "VOLATILE (0.4): low confidence - updated volatile 'world'"}}) {
        SCOPED_TRACE(c.confidence);
        platform::SystemLog::shared().clear();
        ScriptedWindows script(std::vector<ScriptedWindows::Step>{{c.confidence}});
        auto asr = started(script, SlidingWindowAsrConfig(8.0, 1.0, 2.0, 2.0, 10.0, 0.5));
        auto updates = asr->transcriptionUpdates();
        asr->streamAudio(monoBuffer(burstAudio(10, {{13, 0.7f}})));
        asr->finish();
        const auto seen = drain(updates);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].text, "world");
        EXPECT_EQ(seen[0].isConfirmed, c.confirmed);
        EXPECT_TRUE(logged("SlidingWindowASR", c.line));
    }
}

// With a threshold of 0.1 every window is confirmed, the second one (which hears nothing new) too:
// "again world" is confirmed and the volatile text empty when the third window says it decodes
// the last `dropped` tokens again. One token comes off the confirmed text; as many tokens as there
// are, or more, take nothing off.
TEST_F(LiveRecognizer, TokensDecodedAgainComeOffTheConfirmedTextWhenTheVolatileTextLacksThem) {
    struct Case {
        int dropped;
        std::string confirmed, text;
    };
    for (const Case& c : {Case{1, "again", "again he"}, Case{2, "again world", "again world he"},
                          Case{3, "again world", "again world he"}}) {
        SCOPED_TRACE(c.dropped);
        ScriptedWindows script({{1.0f}, {1.0f}, {1.0f, false, c.dropped}});
        auto asr = started(script, SlidingWindowAsrConfig(11.0, 1.0, 2.0, 2.0, 10.0, 0.1));
        asr->streamAudio(monoBuffer(burstAudio(30, {{13, 0.8f}, {130, 0.7f}, {340, 0.5f}})));
        EXPECT_EQ(asr->finish(), c.text);
        EXPECT_EQ(asr->confirmedTranscript(), c.confirmed);
        EXPECT_EQ(asr->volatileTranscript(), "he");
    }
}

// "he" ends the first window and "llo" is heard in the second: each window's text stands alone in
// the transcripts, the final text decodes every token at once.
TEST_F(LiveRecognizer, AWordSplitAcrossTwoWindowsIsWholeInTheFinalText) {
    ScriptedWindows script;
    auto asr = started(script);
    asr->streamAudio(monoBuffer(burstAudio(30, {{130, 0.5f}, {200, 0.6f}})));
    EXPECT_EQ(asr->finish(), "hello");
    EXPECT_EQ(asr->confirmedTranscript(), "he");
    EXPECT_EQ(asr->volatileTranscript(), "llo");
}

// The batch recogniser is released while the second window, which decodes a token of the first
// again, is being decoded: that window is dropped, and the text is what was published before.
TEST_F(LiveRecognizer, ACleanupDuringADecodeDropsThatWindow) {
    ScriptedWindows script({{1.0f}, {1.0f, false, 1}});
    auto asr = started(script);
    SlidingWindowAsrManager* raw = asr.get();
    script.holdInside(1, [raw] { raw->cleanup(); });
    auto updates = asr->transcriptionUpdates();
    asr->streamAudio(monoBuffer(burstAudio(30, thirtySeconds)));
    EXPECT_EQ(asr->finish(), "again world");
    EXPECT_EQ(asr->processedChunks(), 1);
    EXPECT_EQ(script.calls().size(), 2u);
    const auto seen = drain(updates);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "again world");
    EXPECT_TRUE(updates.ended());
}

TEST_F(LiveRecognizer, EachStreamStartsFromAFreshDecoderStateWithTheModelSetsLayers) {
    for (const auto& [version, layers] :
         {std::pair{AsrModelVersion::v2, 2}, std::pair{AsrModelVersion::tdtCtc110m, 1}}) {
        SCOPED_TRACE(layers);
        testing::TinySetOptions options;
        options.version = version;
        const auto folder = tmp / ("layers" + std::to_string(layers));
        testing::writeTinyModelSet(folder, options);
        ScriptedWindows script;
        SlidingWindowAsrManager asr(SlidingWindowAsrConfig::defaultConfig(), script.decoder());
        asr.loadModels(AsrModels::loadFromFolder(folder, version));
        asr.startStreaming();
        asr.streamAudio(monoBuffer(burstAudio(5, {{13, 0.7f}})));
        asr.finish();
        const auto calls = script.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].stateLayers, layers);
        EXPECT_FALSE(calls[0].stateLastToken);
    }
}

TEST(LiveRecognizerHelpers, VolatileJoinAndFrameOffset) {
    EXPECT_EQ(SlidingWindowAsrManager::appendingVolatile("", ""), "");
    EXPECT_EQ(SlidingWindowAsrManager::appendingVolatile("alpha", ""), "alpha");
    EXPECT_EQ(SlidingWindowAsrManager::appendingVolatile("", "beta"), "beta");
    EXPECT_EQ(SlidingWindowAsrManager::appendingVolatile("alpha", "beta"), "alpha beta");
    EXPECT_EQ(SlidingWindowAsrManager::applyGlobalFrameOffset({1, 2}, 1279), (std::vector<int>{1, 2}));
    EXPECT_EQ(SlidingWindowAsrManager::applyGlobalFrameOffset({1, 2}, 144000), (std::vector<int>{113, 114}));
    EXPECT_EQ(SlidingWindowAsrManager::applyGlobalFrameOffset({1, 2}, 1280), (std::vector<int>{2, 3}));
    EXPECT_TRUE(SlidingWindowAsrManager::applyGlobalFrameOffset({}, 144000).empty());
    // A window starts on the first frame boundary its left context reaches, never inside its chunk.
    struct Start {
        std::int64_t earliest, chunkStart, expected;
    };
    for (const Start& c : {Start{0, 176000, 0}, Start{144000, 176000, 144640}, Start{143360, 176000, 143360},
                           Start{320000, 352000, 320000}, Start{175500, 176000, 175500},
                           Start{176000, 176000, 176000}, Start{143361, 176000, 144640},
                           // The boundary may be the chunk's own start.
                           Start{174081, 175360, 175360}}) {
        SCOPED_TRACE(c.earliest);
        EXPECT_EQ(SlidingWindowAsrManager::frameAlignedWindowStart(c.earliest, c.chunkStart), c.expected);
    }
}

// Every 97th sample lies, in the silence and in the bursts alike. Whether the buffers come at
// 16 kHz mono or at 44.1 kHz stereo, each window the decoder gets is the silent twin's window,
// with no NaN or infinite sample, and the text is the twin's.
TEST_F(LiveRecognizer, NonFiniteSamplesReachTheWindowsAsSilence) {
    const std::vector<Burst> bursts{{13, 0.8f}, {130, 0.7f}};
    struct Feed {
        const char* name;
        double rate;
        std::uint32_t channels;
        std::size_t frames;
    };
    for (const Feed& feed : {Feed{"16 kHz mono", 16000, 1, 1600}, Feed{"44.1 kHz stereo", 44100, 2, 4410}}) {
        SCOPED_TRACE(feed.name);
        const auto [lying, silent] = testing::withNonFiniteSamples(burstAudio(14, bursts, feed.rate));
        auto heard = [&](const std::vector<float>& audio) {
            ScriptedWindows script;
            auto asr = started(script);
            for (const auto& b : captureBuffers(audio, feed.rate, feed.channels, feed.frames)) asr->streamAudio(b);
            const std::string text = asr->finish();
            std::vector<std::vector<float>> windows;
            for (const auto& call : script.calls()) windows.push_back(call.audio);
            return std::make_pair(text, windows);
        };
        const auto twin = heard(silent);
        EXPECT_EQ(twin.first, "again world");
        const auto lied = heard(lying);
        EXPECT_EQ(lied.first, twin.first);
        ASSERT_EQ(lied.second.size(), twin.second.size());
        for (std::size_t w = 0; w < twin.second.size(); ++w) {
            EXPECT_TRUE(std::all_of(lied.second[w].begin(), lied.second[w].end(), [](float v) { return std::isfinite(v); }))
                << "window " << w;
            EXPECT_EQ(lied.second[w], twin.second[w]) << "window " << w;
        }
    }
}

}  // namespace
}  // namespace ostrel
