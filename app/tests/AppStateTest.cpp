#include "app/App/AppState.hpp"

#include <gtest/gtest.h>

using namespace wendlow;
using Phase = AppState::Phase;

namespace {

class AppStateTest : public ::testing::Test {
protected:
    platform::ManualMainQueue queue;
    AppState state{&queue};

    // Counts the notifications of one property.
    template <class T>
    platform::Subscription count(platform::Observable<T>& property, int& calls) {
        return property.subscribe([&calls](const T&) { ++calls; });
    }
};

}  // namespace

TEST_F(AppStateTest, ANewInstanceHoldsTheInitialValues) {
    EXPECT_EQ(state.phase.get(), Phase::idle());
    EXPECT_EQ(state.levels.get(), std::vector<float>(40, 0.0f));
    EXPECT_EQ(state.bands.get(), std::vector<float>(10, 0.0f));
    EXPECT_FALSE(state.listeningSince.get());
    EXPECT_FALSE(state.lastAudio.get());
    EXPECT_EQ(state.lastAudioName.get(), "Voice note.m4a");
    EXPECT_FALSE(state.processingNote.get());
    EXPECT_FALSE(state.paused.get());
    EXPECT_EQ(state.warm.get(), (WarmProgress{WarmProgress::Phase::checking, 0.0}));
    EXPECT_FALSE(state.warmError.get());
    EXPECT_FALSE(state.accessibilityMissing.get());
    EXPECT_FALSE(state.smartCleanupAvailable.get());
}

TEST(AppStatePhase, EqualityComparesTheCaseAndEveryPayloadField) {
    struct Case {
        Phase a, b;
        bool equal;
    };
    const Case cases[] = {
        {Phase::listening(false), Phase::listening(false), true},
        {Phase::listening(false), Phase::listening(true), false},
        {Phase::done("Hi."), Phase::done("Hi."), true},
        {Phase::done("Hi."), Phase::done("Hi"), false},
        {Phase::copyOffer("x", false), Phase::copyOffer("x", true), false},
        {Phase::copyOffer("x", true), Phase::copyOffer("x", true), true},
        {Phase::notHeard(true), Phase::notHeard(false), false},
        {Phase::error("Took too long. Try again"), Phase::error("Took too long. Try again"), true},
        {Phase::error("a"), Phase::done("a"), false},
        {Phase::idle(), Phase::processing(), false},
        {Phase::idle(), Phase{}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.name() << " vs " << c.b.name();
    EXPECT_STREQ(Phase::copyOffer("x", false).name(), "copyOffer");
    ASSERT_NE(Phase::listening(true).as<Phase::Listening>(), nullptr);
    EXPECT_TRUE(Phase::listening(true).as<Phase::Listening>()->locked);
    EXPECT_EQ(Phase::idle().as<Phase::Listening>(), nullptr);
}

TEST_F(AppStateTest, ASetterNotifiesOnlyOnARealChangeAndOnlyItsOwnObservers) {
    int phaseCalls = 0, levelCalls = 0, pausedCalls = 0;
    auto a = count(state.phase, phaseCalls);
    auto b = count(state.levels, levelCalls);
    auto c = count(state.paused, pausedCalls);
    std::vector<Phase> seen;
    auto d = state.phase.subscribe([&](const Phase& p) { seen.push_back(p); });

    state.phase = Phase::listening(false);
    queue.drain();
    EXPECT_EQ(phaseCalls, 1);
    state.phase = Phase::listening(false);  // same case, same payload
    queue.drain();
    EXPECT_EQ(phaseCalls, 1);
    state.phase = Phase::listening(true);
    EXPECT_EQ(phaseCalls, 1) << "observers run on the main queue, after the setter returned";
    queue.drain();
    EXPECT_EQ(phaseCalls, 2);
    EXPECT_EQ(seen, (std::vector<Phase>{Phase::listening(false), Phase::listening(true)}));

    state.paused = false;
    queue.drain();
    EXPECT_EQ(pausedCalls, 0);
    EXPECT_EQ(levelCalls, 0) << "a phase change wakes no level observer";
}

TEST_F(AppStateTest, ValueComparisonsOfEachPropertyType) {
    int levels = 0, note = 0, warm = 0, since = 0, audio = 0;
    auto s1 = count(state.levels, levels);
    auto s2 = count(state.processingNote, note);
    auto s3 = count(state.warm, warm);
    auto s4 = count(state.listeningSince, since);
    auto s5 = count(state.lastAudio, audio);

    state.levels = std::vector<float>(40, 0.0f);  // equal element by element
    std::vector<float> changed(40, 0.0f);
    changed[17] = 0.25f;
    state.levels = changed;
    state.levels = std::vector<float>(39, 0.0f);  // another length is a change

    state.processingNote = std::nullopt;
    state.processingNote = std::string();  // present but empty differs from absent
    state.processingNote = std::string();

    state.warm = WarmProgress{WarmProgress::Phase::checking, 0.0};
    state.warm = WarmProgress{WarmProgress::Phase::checking, 0.5};
    state.warm = WarmProgress{WarmProgress::Phase::downloading, 0.5};

    const auto t = std::chrono::system_clock::time_point{} + std::chrono::seconds(5);
    state.listeningSince = t;
    state.listeningSince = t;
    state.lastAudio = std::filesystem::path("/tmp/a.m4a");
    state.lastAudio = std::filesystem::path("/tmp/a.m4a");
    state.lastAudio = std::filesystem::path("/tmp/b.m4a");
    queue.drain();

    EXPECT_EQ(levels, 2);
    EXPECT_EQ(note, 1);
    EXPECT_EQ(warm, 2) << "the same phase with another fraction is a change";
    EXPECT_EQ(since, 1);
    EXPECT_EQ(audio, 2);
}

TEST_F(AppStateTest, TheLevelWindowHoldsTheLast40ValuesOldestFirst) {
    std::vector<std::vector<float>> seen;
    auto sub = state.levels.subscribe([&](const std::vector<float>& v) { seen.push_back(v); });
    for (int i = 1; i <= 41; ++i) state.pushLevel(static_cast<float>(i));
    std::vector<float> expected;
    for (int i = 2; i <= 41; ++i) expected.push_back(static_cast<float>(i));
    EXPECT_EQ(state.levels.get(), expected);

    queue.drain();
    ASSERT_EQ(seen.size(), 82u) << "each push is two observed changes";
    EXPECT_EQ(seen[0].size(), 39u) << "first the oldest value goes";
    EXPECT_EQ(seen[1].size(), 40u);
    EXPECT_EQ(seen[1].back(), 1.0f);
    EXPECT_EQ(seen.back(), expected);
}

TEST_F(AppStateTest, PushingIntoAnEmptyWindowOnlyAppends) {
    state.levels = std::vector<float>{};
    int calls = 0;
    auto sub = count(state.levels, calls);
    state.pushLevel(0.5f);
    queue.drain();
    EXPECT_EQ(state.levels.get(), std::vector<float>{0.5f});
    EXPECT_EQ(calls, 1);
}
