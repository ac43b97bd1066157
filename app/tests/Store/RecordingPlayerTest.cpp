#include "app/Store/RecordingPlayer.hpp"

#include "Store/TempDir.hpp"

#include <gtest/gtest.h>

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
