#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrSession.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

// A streaming recogniser that only counts what is asked of it.
class CountingEngine final : public StreamingAsrManager {
public:
    std::string displayName() const override { return "Counting"; }
    void loadModels() override {
        if (failLoad) throw std::runtime_error("no models");
        ++loads;
    }
    void appendAudio(const platform::AudioPCMBuffer&) override {}
    void processBufferedAudio() override {}
    std::string finish() override { return ""; }
    void reset() override {
        ++resets;
        throw std::runtime_error("reset failed");  // the session ignores it
    }
    void cleanup() noexcept override {}
    void setPartialTranscriptCallback(TranscriptCallback) override {}
    std::string getPartialTranscript() const override { return ""; }

    bool failLoad = false;
    int loads = 0;
    int resets = 0;
};

class LiveSession : public ::testing::Test {
protected:
    LiveSession() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
        testing::writeTinyModelSet(tmp / "set", {});
    }
    ~LiveSession() override { platform::SystemLog::shared().setEcho(nullptr); }

    SlidingWindowAsrSession::ModelLoader countingLoader() {
        return [this] {
            ++modelLoads;
            return AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v2);
        };
    }
    static std::vector<std::string> lines(const std::string& category) {
        std::vector<std::string> out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == category) out.push_back(e.message);
        return out;
    }

    platform::ml::testing::TempFolder tmp;
    std::atomic<int> modelLoads{0};
};

TEST_F(LiveSession, TwoSourcesShareOneModelSetAndEachKeepsOneStream) {
    SlidingWindowAsrSession session(countingLoader());
    const auto mic = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::defaultConfig());
    const auto system = session.createStream(AudioSource::system, SlidingWindowAsrConfig::streaming());
    EXPECT_EQ(modelLoads, 1);
    EXPECT_NE(mic, system);
    EXPECT_EQ(mic->source(), AudioSource::microphone);
    EXPECT_EQ(system->source(), AudioSource::system);

    // The second creation for a source returns the first stream, configuration and all.
    const auto again = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming());
    EXPECT_EQ(again, mic);
    EXPECT_EQ(again->config(), SlidingWindowAsrConfig::defaultConfig());
    const auto logged = lines("SlidingWindowSession");
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Stream already exists for source: microphone. Returning existing stream."),
              logged.end());
    EXPECT_EQ(session.activeStreams().size(), 2u);
    EXPECT_EQ(session.getStream(AudioSource::system), system);
    session.loadModels();
    EXPECT_EQ(modelLoads, 1);  // already loaded
}

// Without a loader of its own the session loads the v3 set of the cache folder, fetching nothing
// that is already there.
TEST_F(LiveSession, TheDefaultLoaderTakesTheSetAlreadyInTheCache) {
    testing::TempHome home;
    testing::TinySetOptions v3;
    v3.version = AsrModelVersion::v3;
    const auto folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v3);
    testing::writeTinyModelSet(folder, v3);
    HFClient::setOfflineMode(true);
    SlidingWindowAsrSession session;
    session.loadModels();
    HFClient::setOfflineMode(false);
    EXPECT_TRUE(session.modelsLoaded());
    EXPECT_TRUE(std::filesystem::exists(folder / asrModelVersion::vocabularyFile(AsrModelVersion::v3)));
    EXPECT_TRUE(session.createStream(AudioSource::system, SlidingWindowAsrConfig::defaultConfig()));
}

TEST_F(LiveSession, SimultaneousCreationsForOneSourceRegisterOneStream) {
    SlidingWindowAsrSession session(countingLoader());
    std::shared_ptr<SlidingWindowAsrManager> a, b;
    std::thread first([&] { a = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::defaultConfig()); });
    std::thread second([&] { b = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::defaultConfig()); });
    first.join();
    second.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(modelLoads, 1);
}

TEST_F(LiveSession, CleanupEndsEveryConsumersStreamAndForgetsTheModels) {
    SlidingWindowAsrSession session(countingLoader());
    auto micUpdates = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::defaultConfig())
                          ->transcriptionUpdates();
    auto systemUpdates =
        session.createStream(AudioSource::system, SlidingWindowAsrConfig::defaultConfig())->transcriptionUpdates();
    auto engine = std::make_shared<CountingEngine>();
    session.createEngine({"Counting", [engine] { return engine; }}, AudioSource::microphone);

    session.cleanup();
    EXPECT_FALSE(micUpdates.next());  // ended, not waiting
    EXPECT_FALSE(systemUpdates.next());
    EXPECT_EQ(engine->resets, 1);
    EXPECT_FALSE(session.getStream(AudioSource::microphone));
    EXPECT_FALSE(session.getStream(AudioSource::system));
    EXPECT_FALSE(session.getEngine(AudioSource::microphone));
    EXPECT_FALSE(session.modelsLoaded());
    const auto logged = lines("SlidingWindowSession");
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Cancelled stream for source: system"), logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Reset engine for source: microphone"), logged.end());

    // Usable again: the next stream loads the models anew.
    session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::defaultConfig());
    EXPECT_EQ(modelLoads, 2);
}

TEST_F(LiveSession, FailedCreationsRegisterNothing) {
    SlidingWindowAsrSession session(countingLoader());
    EXPECT_THROW(session.createStream(AudioSource::microphone, SlidingWindowAsrConfig(11.5, 1, 2, 2, 10, 0.85)),
                 SlidingWindowAsrError);
    EXPECT_TRUE(session.activeStreams().empty());

    SlidingWindowAsrSession broken([]() -> AsrModels { throw std::runtime_error("hub unreachable"); });
    EXPECT_THROW(broken.createStream(AudioSource::system, SlidingWindowAsrConfig::defaultConfig()), std::runtime_error);
    EXPECT_FALSE(broken.modelsLoaded());

    auto engine = std::make_shared<CountingEngine>();
    engine->failLoad = true;
    EXPECT_THROW(session.createEngine({"Counting", [engine] { return engine; }}, AudioSource::system),
                 std::runtime_error);
    EXPECT_FALSE(session.getEngine(AudioSource::system));
}

TEST_F(LiveSession, EnginesAndRemovals) {
    SlidingWindowAsrSession session(countingLoader());
    auto engine = std::make_shared<CountingEngine>();
    int made = 0;
    const SlidingWindowAsrSession::EngineVariant variant{"Counting", [&] {
                                                             ++made;
                                                             return engine;
                                                         }};
    EXPECT_EQ(session.createEngine(variant, AudioSource::system), engine);
    EXPECT_EQ(session.createEngine(variant, AudioSource::system), engine);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(engine->loads, 1);

    platform::SystemLog::shared().clear();
    session.removeStream(AudioSource::microphone);  // nothing there: nothing logged
    EXPECT_TRUE(lines("SlidingWindowSession").empty());
    session.removeEngine(AudioSource::system);
    EXPECT_EQ(lines("SlidingWindowSession"), (std::vector<std::string>{"Removed engine for source: system"}));
    EXPECT_EQ(engine->resets, 0);  // removal does not reset

    const auto stream = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::defaultConfig());
    platform::SystemLog::shared().clear();
    session.removeStream(AudioSource::microphone);
    EXPECT_TRUE(session.activeStreams().empty());
    EXPECT_EQ(lines("SlidingWindowSession"), (std::vector<std::string>{"Removed stream for source: microphone"}));
    stream->cancel();  // the holder ends it
}

}  // namespace
}  // namespace ostrel
