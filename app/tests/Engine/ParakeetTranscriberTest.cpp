#include "App/ControllerHarness.hpp"
#include "app/Engine/ParakeetTranscriber.hpp"
#include "platform/TaskPool.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace wendlow {
namespace {

using P = WarmProgress::Phase;

struct FakeState final : DecoderState {
    int serial = 0;
};

struct FakeRecogniser final : Recogniser {
    void loadModels(std::shared_ptr<LoadedModels>) override { ++loads; }
    int decoderLayerCount() override { return 2; }
    std::unique_ptr<DecoderState> makeDecoderState(int layers) override {
        layersSeen.push_back(layers);
        return std::make_unique<FakeState>();
    }
    RecognitionResult transcribe(const std::vector<float>& samples, DecoderState& state) override {
        auto& s = static_cast<FakeState&>(state);
        statesSeen.push_back(s.serial++);  // a fresh state always starts at 0
        RecognitionResult r;
        r.text = "hi there";
        r.duration = samples.size() / 16000.0;
        if (withTokens) r.tokenTimings = std::vector<RecognisedToken>{{"\u2581hi", 0.1, 0.3, 0.9f}, {"\u2581there", 0.4, 0.7, 0.6f}};
        return r;
    }
    int loads = 0;
    bool withTokens = true;
    std::vector<int> layersSeen, statesSeen;
};

struct FakeBackend final : ParakeetBackend {
    std::filesystem::path download(const Relay& relay) override {
        {
            std::unique_lock lock(mutex);
            ++downloads;
            inDownload = true;
            cv.notify_all();
            cv.wait(lock, [&] { return !gate; });
        }
        relay({0.5, ostrel::DownloadPhase::listing()});
        relay({0.7, ostrel::DownloadPhase::downloading(1, 4)});
        if (fail) throw platform::Error("hub unreachable");
        return "/models/parakeet";
    }
    std::shared_ptr<LoadedModels> load(const std::filesystem::path&, const Relay& relay) override {
        ++loadCalls;
        relay({0.9, ostrel::DownloadPhase::compiling("Encoder")});
        return std::make_shared<LoadedModels>();
    }
    std::unique_ptr<Recogniser> makeRecogniser(const RecogniserSettings& s) override {
        settings = s;
        auto r = std::make_unique<FakeRecogniser>();
        recogniser = r.get();
        return r;
    }
    std::filesystem::path cacheDirectory() const override { return "/cache/parakeet-tdt-0.6b-v2-coreml"; }
    bool modelsExist(const std::filesystem::path& p) const override { return p == cacheDirectory() && present; }

    std::mutex mutex;
    std::condition_variable cv;
    bool gate = false, inDownload = false, fail = false, present = false;
    int downloads = 0, loadCalls = 0;
    RecogniserSettings settings{};
    FakeRecogniser* recogniser = nullptr;
};

TEST(ParakeetTranscriber, ColdWarmUpReportsItsPhasesInOrder) {
    auto backend = std::make_shared<FakeBackend>();
    ParakeetTranscriber t(backend, std::make_shared<platform::VirtualClock>());
    EXPECT_FALSE(t.isReady());
    std::vector<WarmProgress> seen;
    t.warm([&](const WarmProgress& p) { seen.push_back(p); });
    EXPECT_TRUE(t.isReady());
    EXPECT_EQ(seen, (std::vector<WarmProgress>{{P::checking, 0.0},
                                               {P::checking, 0.5},
                                               {P::downloading, 0.7},
                                               {P::compiling, 0.9},
                                               {P::loading, 0.0},
                                               {P::ready, 1.0}}));
    EXPECT_EQ(backend->recogniser->loads, 1);
    EXPECT_EQ(backend->settings, RecogniserSettings{});
    EXPECT_EQ(backend->settings.blankId, 1024);
    EXPECT_EQ(backend->settings.streamingThreshold, 480000);

    seen.clear();
    t.warm([&](const WarmProgress& p) { seen.push_back(p); });  // ready: no download, no load
    EXPECT_EQ(seen, (std::vector<WarmProgress>{{P::ready, 1.0}}));
    EXPECT_EQ(backend->downloads, 1);
    EXPECT_EQ(backend->loadCalls, 1);
}

TEST(ParakeetTranscriber, ConcurrentWarmUpsShareOneDownloadAndOneLoad) {
    auto backend = std::make_shared<FakeBackend>();
    backend->gate = true;
    ParakeetTranscriber t(backend, std::make_shared<platform::VirtualClock>());
    std::vector<WarmProgress> first, second;
    std::thread a([&] { t.warm([&](const WarmProgress& p) { first.push_back(p); }); });
    {
        std::unique_lock lock(backend->mutex);
        ASSERT_TRUE(backend->cv.wait_for(lock, std::chrono::seconds(5), [&] { return backend->inDownload; }));
    }
    EXPECT_FALSE(t.isReady());
    EXPECT_THROW(t.transcribe({0.0f}), ParakeetTranscriber::TranscriberError);
    std::thread b([&] { t.warm([&](const WarmProgress& p) { second.push_back(p); }); });
    for (int i = 0; i < 500 && t.joinedWarmUps() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(t.joinedWarmUps(), 1);
    {
        std::lock_guard lock(backend->mutex);
        backend->gate = false;
    }
    backend->cv.notify_all();
    a.join();
    b.join();
    EXPECT_EQ(backend->downloads, 1);
    EXPECT_EQ(backend->loadCalls, 1);
    EXPECT_TRUE(second.empty());  // only the first caller hears the progress
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), (WarmProgress{P::checking, 0.0}));
    EXPECT_EQ(first.back(), (WarmProgress{P::ready, 1.0}));
    EXPECT_TRUE(t.isReady());
}

// The controller's start() and a second warm() (onboarding's retry, a press after a failed
// warm-up) overlap: the model set is fetched and loaded once, and the application state
// walks through the phases of that one warm-up in order.
TEST(ParakeetTranscriber, TwoControllerWarmUpsDownloadAndLoadOnceWithThePhasesInOrder) {
    test::TestEnvironment env;
    Prefs::registerDefaults();
    platform::ManualMainQueue main;
    AppState state(&main);
    auto backend = std::make_shared<FakeBackend>();
    backend->gate = true;
    auto transcriber = std::make_shared<ParakeetTranscriber>(backend, std::make_shared<platform::VirtualClock>());
    std::vector<WarmProgress> shown;
    auto watch = state.warm.subscribe([&](const WarmProgress& w) { shown.push_back(w); });
    {
        platform::TaskPool pool(4);
        struct PoolJobs final : Background {
            explicit PoolJobs(platform::TaskPool& p) : pool(p) {}
            platform::TaskPool& pool;
            void run(std::function<void()> job) override { (void)pool.submit(std::move(job)); }
        };
        DictationController::Ports p;
        p.hotkey = std::make_shared<test::FakeHotkey>();
        p.recorder = std::make_shared<test::FakeRecorder>();
        p.transcriber = transcriber;
        p.inserter = std::make_shared<test::FakeInserter>();
        p.history = std::make_shared<test::FakeHistory>();
        p.recordings = std::make_shared<test::FakeRecordings>();
        p.stages = CleanupStages::standard();
        DictationController::Environment e;
        e.clock = std::make_shared<platform::VirtualClock>();
        e.main = &main;
        e.background = std::make_shared<PoolJobs>(pool);
        auto controller = DictationController::create(state, std::move(p), std::move(e));

        controller->start();
        controller->warm();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (transcriber->joinedWarmUps() == 0 && std::chrono::steady_clock::now() < deadline)
            main.drainWaiting(std::chrono::milliseconds(2));
        ASSERT_EQ(transcriber->joinedWarmUps(), 1);
        {
            std::lock_guard lock(backend->mutex);
            backend->gate = false;
        }
        backend->cv.notify_all();
        while ((shown.empty() || shown.back().phase != P::ready) && std::chrono::steady_clock::now() < deadline)
            main.drainWaiting(std::chrono::milliseconds(5));
        while (transcriber->joinedWarmUps() > 0 && std::chrono::steady_clock::now() < deadline)
            main.drainWaiting(std::chrono::milliseconds(2));
        main.drainWaiting(std::chrono::milliseconds(20));
        EXPECT_EQ(state.warmError.get(), std::nullopt);
        controller.reset();
    }
    main.drain();
    EXPECT_EQ(backend->downloads, 1);
    EXPECT_EQ(backend->loadCalls, 1);
    EXPECT_EQ(backend->recogniser->loads, 1);
    // The state starts at (checking, 0.0), so the first report changes nothing visible.
    EXPECT_EQ(shown, (std::vector<WarmProgress>{{P::checking, 0.5},
                                                {P::downloading, 0.7},
                                                {P::compiling, 0.9},
                                                {P::loading, 0.0},
                                                {P::ready, 1.0}}));
    EXPECT_TRUE(transcriber->isReady());
}

TEST(ParakeetTranscriber, FailureLeavesItColdAndTheNextWarmUpStartsOver) {
    auto backend = std::make_shared<FakeBackend>();
    backend->fail = true;
    ParakeetTranscriber t(backend, std::make_shared<platform::VirtualClock>());
    EXPECT_THROW(t.warm({}), platform::Error);
    EXPECT_FALSE(t.isReady());
    backend->fail = false;
    std::vector<WarmProgress> seen;
    t.warm([&](const WarmProgress& p) { seen.push_back(p); });
    EXPECT_EQ(seen.front(), (WarmProgress{P::checking, 0.0}));
    EXPECT_EQ(backend->downloads, 2);
    EXPECT_TRUE(t.isReady());
}

TEST(ParakeetTranscriber, TranscribeMapsTokensAndStartsEachCallFresh) {
    auto backend = std::make_shared<FakeBackend>();
    ParakeetTranscriber t(backend, std::make_shared<platform::VirtualClock>());
    try {
        t.transcribe(std::vector<float>(16000));
        FAIL() << "transcribed before warm-up";
    } catch (const ParakeetTranscriber::TranscriberError& e) {
        EXPECT_STREQ(e.what(), "Speech model is still loading.");
    }
    t.warm({});
    const Transcript a = t.transcribe(std::vector<float>(16000));
    EXPECT_EQ(a.text, "hi there");
    ASSERT_EQ(a.tokens.size(), 2u);
    EXPECT_EQ(a.tokens[1], (Transcript::Token{"\u2581there", 0.4, 0.7, 0.6f}));
    t.transcribe(std::vector<float>(8000));
    EXPECT_EQ(backend->recogniser->statesSeen, (std::vector<int>{0, 0}));
    EXPECT_EQ(backend->recogniser->layersSeen, (std::vector<int>{2, 2}));

    backend->recogniser->withTokens = false;
    const Transcript b = t.transcribe(std::vector<float>(8000));
    EXPECT_EQ(b.text, "hi there");
    EXPECT_TRUE(b.tokens.empty());
}

TEST(ParakeetTranscriber, DownloadedStateComesFromTheCacheFolder) {
    auto backend = std::make_shared<FakeBackend>();
    ParakeetTranscriber t(backend);
    EXPECT_FALSE(t.isDownloaded());
    backend->present = true;
    EXPECT_TRUE(t.isDownloaded());
    EXPECT_EQ(backend->downloads, 0);
}

}  // namespace
}  // namespace wendlow
