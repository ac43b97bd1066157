// A partial or end-of-utterance callback that calls reset() or finish() on the recogniser that
// called it, for every streaming recogniser: no hang, no crash, and a defined result. A reset
// stops the feed that called the callback; a finish hands the final text out once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "ASR/Parakeet/Streaming/Nemotron/MultilingualTestSupport.hpp"
#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "ASR/Parakeet/Unified/support/ScriptedUnifiedModels.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedAsrManager.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

// Runs `body` on a thread of its own and waits for it. A deadlocked operation cannot be undone,
// so when `body` has not returned within the limit the test process ends with a message.
void withinDeadline(const std::function<void()>& body, const char* what) {
    auto task = std::make_shared<std::packaged_task<void()>>(body);
    auto done = task->get_future();
    std::thread worker([task] { (*task)(); });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within 60 s: the recogniser hangs on a call from its own callback\n",
                     what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    worker.join();
    done.get();
}

enum class Reentry { reset, finish };

// The callback: records every text, and on the first one calls back into the recogniser once.
template <class Manager>
struct ReentrantListener {
    Manager* manager = nullptr;
    Reentry action = Reentry::reset;
    std::function<void()> afterReset;  // e.g. the first audio of the next utterance
    std::vector<std::string> texts;
    std::optional<std::string> finishedInside;

    std::function<void(const std::string&)> callback() {
        return [this](const std::string& text) {
            texts.push_back(text);
            if (texts.size() != 1) return;
            if (action == Reentry::reset) {
                manager->reset();
                if (afterReset) afterReset();
            } else {
                finishedInside = manager->finish();
            }
        };
    }
};

class CallbackReentry : public HubFixture {
protected:
    fs::path folder(const std::string& name) const { return home.path() / name; }
};

TEST_F(CallbackReentry, EndOfUtteranceRecogniserFromItsPartialAndEndOfUtteranceCallbacks) {
    // Windows of 2,560 samples every 1,280; window k decodes frames 2k and 2k + 1.
    EouModelSetOptions o;
    o.script = {{0, {5}}, {2, {7}}, {4, {8}}};
    o.framesPerChunk = 2;
    o.encoderFrames = 2;
    writeEouModelSet(folder("eou"), o);
    for (const auto action : {Reentry::reset, Reentry::finish}) {
        SCOPED_TRACE(action == Reentry::reset ? "reset" : "finish");
        StreamingEouAsrManager m(platform::ml::ModelConfiguration{}, StreamingChunkSize::ms160);
        m.loadModels(folder("eou"));
        ReentrantListener<StreamingEouAsrManager> listener{&m, action};
        listener.afterReset = [&] { m.appendSamples(std::vector<float>(2560, 0.0f)); };
        m.setPartialCallback(listener.callback());
        m.appendSamples(std::vector<float>(1280 * 4, 0.0f));  // three windows
        withinDeadline([&] { m.processBufferedAudio(); }, "processBufferedAudio");
        if (action == Reentry::reset) {
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"he"})) << "the reset stopped the feed";
            EXPECT_EQ(m.processedChunks(), 0);
            EXPECT_EQ(m.bufferedSamples(), 2560u) << "the next utterance's audio waits for the next call";
            EXPECT_EQ(m.getPartialTranscript(), "");
            m.processBufferedAudio();
            EXPECT_EQ(m.getPartialTranscript(), "he") << "a fresh stream from frame 0";
        } else {
            EXPECT_EQ(listener.finishedInside, "he world again") << "every window and the tail, each once";
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"he", "he world", "he world again"}));
            EXPECT_EQ(m.bufferedSamples(), 0u);
            EXPECT_EQ(m.finish(), "") << "the final text was handed out once";
        }
    }

    // The end-of-utterance callback: a word, then an end of utterance at frame 2 confirmed a
    // window later (debounce 80 ms).
    EouModelSetOptions q;
    q.script = {{0, {5}}, {2, {1024}}};
    q.framesPerChunk = 2;
    q.encoderFrames = 2;
    writeEouModelSet(folder("eou-quiet"), q);
    for (const auto action : {Reentry::reset, Reentry::finish}) {
        SCOPED_TRACE(action == Reentry::reset ? "end of utterance, reset" : "end of utterance, finish");
        StreamingEouAsrManager m(platform::ml::ModelConfiguration{}, StreamingChunkSize::ms160, 80);
        m.loadModels(folder("eou-quiet"));
        ReentrantListener<StreamingEouAsrManager> listener{&m, action};
        m.setEouCallback(listener.callback());
        m.appendSamples(std::vector<float>(1280 * 8, 0.0f));
        withinDeadline([&] { m.processBufferedAudio(); }, "processBufferedAudio");
        ASSERT_FALSE(listener.texts.empty()) << "the end of utterance was confirmed";
        EXPECT_EQ(listener.texts.front(), "he");
        if (action == Reentry::reset) {
            EXPECT_EQ(m.bufferedSamples(), 0u);
            EXPECT_EQ(m.processedChunks(), 0);
            EXPECT_FALSE(m.eouDetected());
        } else {
            EXPECT_EQ(listener.finishedInside, "he");
            EXPECT_EQ(m.bufferedSamples(), 0u);
            EXPECT_EQ(m.finish(), "");
        }
    }
}

TEST_F(CallbackReentry, EnglishCacheAwareRecogniserFromItsPartialCallback) {
    // Chunks of 2,560 samples; chunk k decodes frames 3k to 3k + 2.
    NemotronModelSetOptions o;
    o.script = {{0, {5}}, {3, {7}}, {6, {8}}};
    writeNemotronModelSet(folder("nemotron"), o);
    for (const auto action : {Reentry::reset, Reentry::finish}) {
        SCOPED_TRACE(action == Reentry::reset ? "reset" : "finish");
        StreamingNemotronAsrManager m(platform::ml::ModelConfiguration{});
        m.loadModels(folder("nemotron"));
        ReentrantListener<StreamingNemotronAsrManager> listener{&m, action};
        listener.afterReset = [&] { m.appendSamples(std::vector<float>(2560, 0.0f)); };
        m.setPartialCallback(listener.callback());
        m.appendSamples(std::vector<float>(2560 * 3, 0.0f));
        withinDeadline([&] { m.processBufferedAudio(); }, "processBufferedAudio");
        if (action == Reentry::reset) {
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"he"}));
            EXPECT_EQ(m.processedChunks(), 0);
            EXPECT_EQ(m.absoluteFrameBase(), 0);
            EXPECT_EQ(m.bufferedSamples(), 2560u) << "the next utterance's audio waits for the next call";
            m.processBufferedAudio();
            EXPECT_EQ(m.getPartialTranscript(), "he");
        } else {
            EXPECT_EQ(listener.finishedInside, "he world again");
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"he", "he world", "he world again"}));
            EXPECT_EQ(m.processedChunks(), 3) << "no chunk decoded twice";
            EXPECT_EQ(m.finish(), "");
        }
    }
}

TEST_F(CallbackReentry, UnifiedStreamingRecogniserFromItsPartialCallback) {
    // Three windows of the 2080 ms context; the first and the last emit.
    UnifiedModelSetOptions o;
    o.emissions = {{2, 5}, {30, 7}};
    writeUnifiedModelSet(folder("unified"), o);
    for (const auto action : {Reentry::reset, Reentry::finish}) {
        SCOPED_TRACE(action == Reentry::reset ? "reset" : "finish");
        StreamingUnifiedAsrManager m(platform::ml::ModelConfiguration{}, o.config, UnifiedEncoderPrecision::int8);
        m.loadModels(folder("unified"));
        ReentrantListener<StreamingUnifiedAsrManager> listener{&m, action};
        listener.afterReset = [&] { m.appendSamples(std::vector<float>(33280, 0.0f)); };
        m.setPartialTranscriptCallback(listener.callback());
        m.appendSamples(std::vector<float>(66560, 0.0f));
        withinDeadline([&] { m.processBufferedAudio(); }, "processBufferedAudio");
        if (action == Reentry::reset) {
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"he"}));
            EXPECT_EQ(m.processedChunks(), 0) << "the reset stopped the feed";
            EXPECT_EQ(m.keptSamples(), 33280u);
            EXPECT_EQ(m.getPartialTranscript(), "");
            m.processBufferedAudio();
            EXPECT_EQ(m.getPartialTranscript(), "he") << "a fresh stream";
        } else {
            EXPECT_EQ(listener.finishedInside, "he world");
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"he", "he world"}));
            EXPECT_EQ(m.accumulatedTokenIds(), (std::vector<std::int64_t>{5, 7})) << "no window decoded twice";
            EXPECT_EQ(m.finish(), "he world") << "a finished stream keeps its text";
        }
    }
}

TEST_F(CallbackReentry, UnifiedOfflineRecogniserFromItsFinishCallback) {
    UnifiedModelSetOptions o;
    o.offline = true;
    o.emissions = {{3, 5}, {4, 6}};
    writeUnifiedModelSet(folder("offline"), o);
    for (const auto action : {Reentry::reset, Reentry::finish}) {
        SCOPED_TRACE(action == Reentry::reset ? "reset" : "finish");
        UnifiedAsrManager m(platform::ml::ModelConfiguration{}, o.config, UnifiedEncoderPrecision::int8);
        m.loadModels(folder("offline"));
        ReentrantListener<UnifiedAsrManager> listener{&m, action};
        m.setPartialTranscriptCallback(listener.callback());
        m.appendSamples(std::vector<float>(8000, 0.0f));
        std::string text;
        withinDeadline([&] { text = m.finish(); }, "finish");
        EXPECT_EQ(text, "hello");
        EXPECT_EQ(listener.texts.front(), "hello");
        EXPECT_EQ(m.bufferedSampleCount(), 0u);
        if (action == Reentry::reset) {
            EXPECT_EQ(m.getPartialTranscript(), "") << "the reset ran after the text was delivered";
        } else {
            EXPECT_EQ(listener.finishedInside, "") << "the audio was transcribed once";
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"hello", ""}));
        }
    }
}

class MultilingualCallbackReentry : public MultilingualFixture {};

TEST_F(MultilingualCallbackReentry, MultilingualRecogniserFromItsPartialCallback) {
    // Chunks of 2,560 samples; chunk k decodes frames 2k and 2k + 1.
    MultilingualModelSetOptions o;
    o.script = {{0, {4}}, {2, {5}}, {4, {6}}};
    writeMultilingualModelSet(temp / "variant", o);
    std::vector<float> audio;
    for (int i = 0; i < 3; ++i) {
        const auto c = multilingualChunk(o);
        audio.insert(audio.end(), c.begin(), c.end());
    }
    for (const auto action : {Reentry::reset, Reentry::finish}) {
        SCOPED_TRACE(action == Reentry::reset ? "reset" : "finish");
        auto m = makeManager();
        m->loadModels(temp / "variant");
        ReentrantListener<StreamingNemotronMultilingualAsrManager> listener{m.get(), action};
        m->setPartialCallback(listener.callback());
        withinDeadline([&] { m->process(audio); }, "process");
        if (action == Reentry::reset) {
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"hallo"})) << "the reset stopped the chunk loop";
            EXPECT_EQ(m->stream().processedChunks, 0);
            EXPECT_EQ(m->stream().bufferedSamples, 0u);
            EXPECT_EQ(m->stream().audioBufferOffset, 0u);
            EXPECT_EQ(m->getPartialTranscript(), "");
            m->process(multilingualChunk(o));
            EXPECT_EQ(m->getPartialTranscript(), "hallo") << "a fresh stream from frame 0";
        } else {
            EXPECT_EQ(listener.finishedInside, "hallo welt new");
            EXPECT_EQ(listener.texts, (std::vector<std::string>{"hallo", "hallo welt", "hallo welt new"}));
            EXPECT_EQ(m->stream().processedChunks, 3) << "no chunk decoded twice";
            EXPECT_EQ(m->finish(), "");
        }
    }
}

}  // namespace
