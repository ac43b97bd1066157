#include "app/Store/RecordingPlayer.hpp"

#include "Store/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace wendlow;

namespace {
struct FakePlayer : AudioFilePlayer {
    std::function<void()> finish;
    bool* stopped;
    explicit FakePlayer(bool* s) : stopped(s) {}
    void stop() override { *stopped = true; }
};

struct Fixture {
    TempDir dir;
    RecordingStore store{dir.path / "Recordings", dir.path / "Drag"};
    platform::ManualMainQueue main;
    platform::NotificationCenter center{&main};
    int posts = 0;
    platform::Subscription sub = center.addObserver("wendlow.playbackChanged", [this](const auto&) { ++posts; });
    std::vector<FakePlayer*> players;
    bool stopped = false;
    bool failOpen = false;
    RecordingPlayer player{store,
                           [this](const std::filesystem::path&, std::function<void()> done)
                               -> std::unique_ptr<AudioFilePlayer> {
                               if (failOpen) return nullptr;
                               auto p = std::make_unique<FakePlayer>(&stopped);
                               p->finish = std::move(done);
                               players.push_back(p.get());
                               return p;
                           },
                           center, &main};
    int drainPosts() {
        main.drain();
        return std::exchange(posts, 0);
    }
};
}  // namespace

TEST(RecordingPlayer, ToggleStartsStopsAndAnnounces) {
    Fixture f;
    const auto a = platform::Uuid::random(), b = platform::Uuid::random();
    f.store.save(std::vector<float>(160, 0.1f), a);
    f.store.save(std::vector<float>(160, 0.1f), b);
    f.player.toggle(a);
    EXPECT_EQ(f.player.playingID(), a);
    EXPECT_EQ(f.drainPosts(), 2) << "the stop before every start, then the start";
    f.player.toggle(b);
    EXPECT_TRUE(f.stopped);
    EXPECT_EQ(f.player.playingID(), b);
    EXPECT_EQ(f.drainPosts(), 2);
    f.player.toggle(b);
    EXPECT_FALSE(f.player.playingID());
    EXPECT_EQ(f.drainPosts(), 1);
}

TEST(RecordingPlayer, MissingRecordingChangesNothing) {
    Fixture f;
    const auto a = platform::Uuid::random();
    f.store.save(std::vector<float>(160, 0.1f), a);
    f.player.toggle(a);
    f.drainPosts();
    f.player.toggle(platform::Uuid::random());
    EXPECT_EQ(f.player.playingID(), a);
    EXPECT_EQ(f.drainPosts(), 0);
}

TEST(RecordingPlayer, EndOfFileStopsOnTheMainQueueAndLateCallbacksAreIgnored) {
    Fixture f;
    const auto a = platform::Uuid::random(), b = platform::Uuid::random();
    f.store.save(std::vector<float>(160, 0.1f), a);
    f.store.save(std::vector<float>(160, 0.1f), b);
    f.player.toggle(a);
    auto finishA = f.players.back()->finish;
    f.player.toggle(b);
    f.drainPosts();
    finishA();  // a late end of the earlier file
    f.main.drain();
    EXPECT_EQ(f.player.playingID(), b);
    f.players.back()->finish();
    EXPECT_EQ(f.player.playingID(), b) << "stops only once the main queue runs";
    f.main.drain();
    EXPECT_FALSE(f.player.playingID());
}

TEST(RecordingPlayer, UnopenableRecordingStillCountsAsPlaying) {
    Fixture f;
    const auto a = platform::Uuid::random();
    f.store.save(std::vector<float>(160, 0.1f), a);
    f.failOpen = true;
    f.player.toggle(a);
    EXPECT_EQ(f.player.playingID(), a);
    EXPECT_EQ(f.drainPosts(), 2);
}

#include "app/Store/RecordingPlayback.hpp"

namespace {
struct CapturingOutput : platform::AudioOutput {
    std::vector<float> played;
    double rate = 0;
    std::function<void()> done;
    struct Handle : platform::AudioPlayback {
        void stop() override {}
    };
    std::unique_ptr<platform::AudioPlayback> play(std::vector<float> s, double r, std::function<void()> f) override {
        played = std::move(s);
        rate = r;
        done = std::move(f);
        return std::make_unique<Handle>();
    }
};
}  // namespace

TEST(RecordingPlayback, DecodesTheRecordingAndPlaysItAt16kHz) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * std::sin(0.2f * static_cast<float>(i));
    const auto file = store.save(tone, platform::Uuid::random());
    auto output = std::make_shared<CapturingOutput>();
    auto factory = recordingPlayback(output);
    bool finished = false;
    auto player = factory(file, [&] { finished = true; });
    ASSERT_TRUE(player);
    EXPECT_EQ(output->rate, 16000.0);
    EXPECT_NEAR(static_cast<double>(output->played.size()), 16000.0, 2048.0);
    output->done();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(factory(dir.path / "missing.m4a", [] {})) << "an unreadable file gives no player";
}
