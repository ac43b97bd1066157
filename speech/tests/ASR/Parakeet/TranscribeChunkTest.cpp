#include <gtest/gtest.h>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "platform/SystemLog.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"

namespace ostrel {
namespace {

using testing::ScriptedStep;

// A scripted window and the tokens and previous-token drop it should come back with.
struct WindowCase {
    const char* name;
    std::vector<ScriptedStep> steps;
    std::vector<int> tokens;
    int dropped;
};

class TranscribeChunk : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeTinyModelSet(tmp / "set", {});
        asr = std::make_unique<AsrManager>(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v2));
    }
    AsrManager::ChunkResult chunk(const std::vector<ScriptedStep>& steps, TdtDecoderState& state,
                                  const std::vector<int>& previous, const std::optional<std::vector<int>>& times,
                                  int offset, bool last) {
        return asr->transcribeChunk(testing::scriptedAudio(steps), state, previous, times, offset, last);
    }
    // Each case's window after the same previous output, on a state of its own.
    void expectWindows(const std::vector<WindowCase>& cases, const std::vector<int>& previous,
                       const std::vector<int>& times, int offset, bool last) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TdtDecoderState state(2);
            const auto r = chunk(c.steps, state, previous, times, offset, last);
            EXPECT_EQ(r.tokens, c.tokens);
            EXPECT_EQ(r.droppedPreviousTokens, c.dropped);
        }
    }
    platform::ml::testing::TempFolder tmp;
    std::unique_ptr<AsrManager> asr;
};

TEST_F(TranscribeChunk, RepeatedStartOfAWindowIsRemoved) {
    TdtDecoderState state(2);
    const auto hidden = state.hiddenState;
    const auto r = chunk({{1, 6, 1, 1}, {2, 7, 1, 1}, {4, 8, 1, 1}}, state, {5, 6, 7}, std::vector<int>{10, 11, 12}, 10, false);
    EXPECT_EQ(r.tokens, std::vector<int>{8});
    EXPECT_EQ(r.timestamps, std::vector<int>{4});
    EXPECT_EQ(r.droppedPreviousTokens, 0);
    EXPECT_EQ(r.encoderSequenceLength, 188);
    EXPECT_EQ(state.hiddenState, hidden);  // not the final window: the caller's state carries on
}

// A repeated start as long as 12 tokens is removed whole: the window hears again all of a
// previous end of six "he llo" (a word said over and over) and keeps only what follows it. A
// shorter overlap (ten tokens, also an end of the one and a start of the other) would keep
// "he llo" once more.
TEST_F(TranscribeChunk, ARepeatedStartOfTwelveTokensIsRemovedWhole) {
    std::vector<int> previous;
    std::vector<ScriptedStep> steps;
    for (int i = 0; i < 12; ++i) {
        previous.push_back(i % 2 == 0 ? 5 : 6);
        steps.push_back({i, i % 2 == 0 ? 5 : 6, 1, 1});
    }
    steps.push_back({14, 7, 1, 1});
    TdtDecoderState state(2);
    const auto r = chunk(steps, state, previous, std::nullopt, 10, false);
    EXPECT_EQ(r.tokens, std::vector<int>{7});
    EXPECT_EQ(r.droppedPreviousTokens, 0);
}

// The previous output 5 6 7 8 9 at stream frames 10 to 18; the window starts at frame 10 and hears
// its start again with other tokens around 6 7 (a word cut at the previous window's end, say).
TEST_F(TranscribeChunk, AnOverlapHeardAgainKeepsThisWindowsTokensAfterTheSharedRun) {
    expectWindows({WindowCase{"reaches beyond the previous output", {{0, 20, 1, 1}, {2, 6, 1, 1}, {4, 7, 1, 1},
                                                               {6, 30, 1, 1}, {8, 31, 1, 1}, {20, 32, 1, 1}},
                        {30, 31, 32}, 2},
                   WindowCase{"one previous token after the shared run", {{0, 20, 1, 1}, {4, 7, 1, 1}, {6, 8, 1, 1},
                                                                   {8, 30, 1, 1}, {20, 31, 1, 1}},
                        {30, 31}, 1},
                   WindowCase{"ends within it", {{0, 20, 1, 1}, {2, 6, 1, 1}, {4, 7, 1, 1}, {6, 30, 1, 1}},
                        {30}, 0}},
                  {5, 6, 7, 8, 9}, {10, 12, 14, 16, 18}, 10, false);
}

// The previous output "▁ok ▁he llo ▁world" at stream frames 10, 20, 22 and 30; the window starts at
// frame 15 and decodes that audio again, hearing it otherwise: no run of it repeats the previous end.
TEST_F(TranscribeChunk, AnOverlapHeardOtherwiseIsReplacedByThisWindowsWords) {
    expectWindows({WindowCase{"starts inside a word and reaches beyond", {{6, 8, 1, 1}, {25, 10, 1, 1}}, {8, 10}, 3},
                   WindowCase{"pieces going on with a cut word first", {{4, 6, 1, 1}, {6, 8, 1, 1}, {25, 10, 1, 1}},
                              {8, 10}, 3},
                   WindowCase{"starts after the previous output", {{20, 8, 1, 1}, {25, 10, 1, 1}}, {8, 10}, 0},
                   WindowCase{"ends within it", {{6, 8, 1, 1}, {18, 10, 1, 1}}, {8, 10}, 0},
                   // The first word at 24: "▁world" (30) reaches it, "▁he llo" ends at 22, before 23.
                   WindowCase{"starts two frames after a kept word", {{9, 8, 1, 1}, {25, 10, 1, 1}}, {8, 10}, 1},
                   WindowCase{"starts one frame after a kept word", {{8, 8, 1, 1}, {25, 10, 1, 1}}, {8, 10}, 3}},
                  {10, 5, 6, 7}, {10, 20, 22, 30}, 15, false);
}

// The previous output "▁ok ▁world" at stream frames 10 and 20; a window from frame 10 that hears
// no more than "▁world" again. At the frame it was heard before (or one off) it is the same audio
// decoded twice and comes out once; two frames later it is the word said again.
TEST_F(TranscribeChunk, OneTokenHeardAgainAtItsFrameComesOutOnce) {
    expectWindows({WindowCase{"same frame", {{10, 7, 1, 1}}, {}, 0},
                   WindowCase{"one frame later", {{11, 7, 1, 1}}, {}, 0},
                   WindowCase{"one frame earlier", {{9, 7, 1, 1}}, {}, 0},
                   WindowCase{"two frames later", {{12, 7, 1, 1}}, {7}, 0},
                   WindowCase{"another token at that frame", {{10, 8, 1, 1}}, {8}, 0},
                   // Heard again with more after it, it replaces the previous one instead.
                   WindowCase{"with more after it", {{10, 7, 1, 1}, {30, 8, 1, 1}}, {7, 8}, 1}},
                  {10, 7}, {10, 20}, 10, false);
    // Without a frame for every previous token nothing tells where it was heard: it stays.
    expectWindows({WindowCase{"a frame missing", {{10, 7, 1, 1}}, {7}, 0}}, {10, 7}, {20}, 10, false);
}

// A window that is not the last, on a state that has already taken tokens (the window before it
// decoded the seconds this one hears again): it decodes from a fresh state, from its first frame,
// emitting from five frames before the previous output's last word. The carried state would feed
// the tokens it took a second time: its first projection would be of the carried "▁world" (the
// echo frame would emit it again) and its cell sum would hold the carried 500.
TEST_F(TranscribeChunk, AWindowOnAStateThatTookTokensDecodesFromAFreshState) {
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried ? "carried state" : "fresh state");
        TdtDecoderState state(2);
        if (carried) {
            state.lastToken = 7;
            state.cellState->setValue(0, 500);
        }
        // Previous output "▁ok ▁world" at stream frames 90 and 100; the window starts at 90.
        const auto r = chunk({{1, testing::echoLastToken, 1, 1}, {3, 5, 1, 1}, {12, 10, 1, 1}, {50, 8, 1, 1}}, state,
                             {10, 7}, std::vector<int>{90, 100}, 90, false);
        if (carried) {
            // Fresh: primed with the blank (its echo is a blank); 5 at frame 3 is before 100 - 90 - 5.
            EXPECT_EQ(r.tokens, (std::vector<int>{10, 8}));
            EXPECT_EQ(r.droppedPreviousTokens, 1);  // "▁world" heard as "▁ok" with the audio after it
            EXPECT_EQ(state.cellState->value({0, 0, 0}), 1024.0 + 5 + 10 + 8);
            EXPECT_EQ(state.lastToken, 8);
            EXPECT_TRUE(state.timeJump.has_value());  // not the last window: the jump is handed on
        } else {
            // Nothing carried: the window goes on from the state it was given, every token emitted.
            EXPECT_EQ(r.tokens, (std::vector<int>{5, 10, 8}));
            EXPECT_EQ(state.cellState->value({0, 0, 0}), 1024.0 + 5 + 10 + 8);
        }
    }
}

// A window after the first is not aligned: its frames are its samples divided by 1,280, rounded
// up, and a token whose duration reaches the last of them is dropped. With 10,000 samples the
// partial frame 7 counts, so "▁world" at frame 6 ends inside the window; with 10,240 there is no
// frame 8 of zeros, so "▁again" at frame 7 ends at the window's end.
TEST_F(TranscribeChunk, ALaterWindowDecodesItsFramesRoundedUp) {
    for (const std::size_t samples : {std::size_t{10000}, std::size_t{10240}}) {
        SCOPED_TRACE(samples);
        TdtDecoderState state(2);
        const auto audio = testing::scriptedAudio({{2, 5, 1, 1}, {6, 7, 1, 1}, {7, 8, 1, 1}}, 1024, samples);
        const auto r = asr->transcribeChunk(audio, state, {10}, std::vector<int>{0}, 100, false);
        EXPECT_EQ(r.tokens, (std::vector<int>{5, 7}));
        EXPECT_EQ(r.timestamps, (std::vector<int>{2, 6}));
    }
    // One sample into frame 7 (8,961 samples) makes it a frame of the window too.
    TdtDecoderState state(2);
    const auto r = asr->transcribeChunk(testing::scriptedAudio({{2, 5, 1, 1}, {6, 7, 1, 1}}, 1024, 8961), state, {10},
                                        std::vector<int>{0}, 100, false);
    ASSERT_GE(r.tokens.size(), 2u);
    EXPECT_EQ(r.tokens[1], 7);
}

TEST_F(TranscribeChunk, FinalWindowWithoutAWordSeamUsesAPlainSeam) {
    TdtDecoderState state(2);
    const auto hidden = state.hiddenState;
    // "▁he llo": no word starts after the first piece; emission starts at 101 - 95 - 5 = frame 1.
    const auto r = chunk({{0, 10, 1, 1}, {3, 7, 1, 1}}, state, {5, 6}, std::vector<int>{100, 101}, 95, true);
    EXPECT_EQ(r.tokens, std::vector<int>{7});
    EXPECT_EQ(r.timestamps, std::vector<int>{3});
    EXPECT_EQ(r.droppedPreviousTokens, 0);
    EXPECT_NE(state.hiddenState, hidden);  // a fresh state
}

TEST_F(TranscribeChunk, FinalWindowWordSeam) {
    // Previous output "▁ok ▁world" at stream frames 90 and 100; the window starts at 90.
    expectWindows({WindowCase{"same word", {{10, 7, 1, 1}, {50, 8, 1, 1}}, {8}, 0},
                   WindowCase{"different word", {{5, 10, 1, 1}, {50, 8, 1, 1}}, {8}, 1},
                   WindowCase{"window ends near the seam", {{15, 8, 1, 1}}, {8}, 0},
                   // "▁world" heard again 5 frames after the kept one (100) repeats it; 6 frames on it is new.
                   WindowCase{"the trailing word again five frames on", {{15, 7, 1, 1}, {50, 8, 1, 1}}, {8}, 0},
                   WindowCase{"the trailing word again six frames on", {{16, 7, 1, 1}, {50, 8, 1, 1}}, {7, 8}, 0},
                   // A full stop at or before the seam frame (100) is dropped; one after it is kept.
                   WindowCase{"full stop at the seam frame", {{10, 9, 1, 1}, {11, 7, 1, 1}, {50, 8, 1, 1}}, {8}, 0},
                   WindowCase{"full stop before it", {{8, 9, 1, 1}, {10, 7, 1, 1}, {50, 8, 1, 1}}, {8}, 0},
                   WindowCase{"full stop after it", {{10, 7, 1, 1}, {11, 9, 1, 1}, {50, 8, 1, 1}}, {9, 8}, 0}},
                  {10, 7}, {90, 100}, 90, true);
}

// Previous output "▁ok ▁he ▁world" at stream frames 80, 96 and 100; the final window starts at 90
// and decodes from frame 95 on, so it can hear "▁he ▁world" again as one other word ("▁again" at
// 96). That word replaces the kept words it covers; the audio must not come out twice.
TEST_F(TranscribeChunk, FinalWindowWordOverTheKeptWordsReplacesThem) {
    expectWindows({WindowCase{"window ends within the previous output", {{6, 8, 1, 1}}, {8}, 2},
                   WindowCase{"window reaches beyond it", {{6, 8, 1, 1}, {50, 7, 1, 1}}, {8, 7}, 2},
                   WindowCase{"first word after the kept words", {{15, 8, 1, 1}}, {8}, 0},
                   WindowCase{"the trailing word heard again first", {{10, 7, 1, 1}, {50, 8, 1, 1}}, {8}, 0}},
                  {10, 5, 7}, {80, 96, 100}, 90, true);
}

// A final window after "▁ok ..." (at stream frame 80 unless said): what the caller's text becomes (the previous
// output without the tokens the window drops, then the window's tokens). The window starts at frame
// 90 and emits from five frames before the trailing word on; every case reaches beyond the previous
// output, so its trailing word "▁world" or "▁ok" is heard again as another word and replaced.
TEST_F(TranscribeChunk, FinalWindowKeepsEveryWordItDoesNotHearAgain) {
    const struct {
        const char* name;
        std::vector<int> previous, times;
        std::vector<ScriptedStep> steps;
        std::string text;
    } cases[] = {
        // "▁ok" said again after "▁he llo" is not the "▁ok" 20 frames before it.
        {"a word said twice", {10, 5, 6, 10}, {80, 96, 97, 100}, {{6, 5, 1, 1}, {7, 6, 1, 1}, {10, 10, 1, 1}, {20, 7, 1, 1}},
         "ok hello ok world"},
        // The window hears "▁he llo" over the kept "▁he llo" after a word of its own: its reading
        // replaces theirs whole, and is not cut again where it repeats the words it replaces.
        {"its reading of the kept words",
         {10, 5, 6, 7},
         {80, 96, 97, 100},
         {{5, 8, 1, 1}, {7, 5, 1, 1}, {8, 6, 1, 1}, {10, 7, 1, 1}, {40, 10, 1, 1}},
         "ok again hello world ok"},
        // Its first word (97, after an "▁ok" too far back to repeat) starts inside the kept output and
        // reaches "llo" (96) but not "▁he" (95).
        {"a kept word's pieces before the first word",
         {10, 5, 6, 8, 7},
         {60, 95, 96, 98, 100},
         {{7, 10, 1, 1}, {40, 7, 1, 1}},
         "ok he ok world"},
        // "llo" goes on with a word the window began before frame 95; the kept "▁he" reads it.
        {"pieces of a word begun before the window emits",
         {10, 5, 8, 7},
         {80, 95, 98, 100},
         {{6, 6, 1, 1}, {9, 8, 1, 1}, {40, 10, 1, 1}},
         "ok he again ok"},
        // "llo" repeats the kept one; the word after it replaces "▁again" only.
        {"a repeated piece before another word",
         {10, 5, 6, 8, 7},
         {80, 95, 96, 97, 100},
         {{6, 6, 1, 1}, {7, 10, 1, 1}, {40, 8, 1, 1}},
         "ok hello ok again"},
        // "llo" goes on with the repeated "▁he": the window heard "▁he llo" where "▁again" was kept.
        {"a repeated word going on",
         {10, 5, 8, 7},
         {80, 95, 98, 100},
         {{5, 5, 1, 1}, {6, 6, 1, 1}, {40, 10, 1, 1}},
         "ok hello ok"},
        // A piece at the last kept frame still lies over the kept output.
        {"a piece at the last kept frame", {10, 5, 8, 7}, {80, 95, 97, 100}, {{7, 6, 1, 1}, {40, 10, 1, 1}},
         "ok he again ok"},
        // The second "▁he" is not the kept one the first repeated: it replaces "▁again".
        {"a kept word repeated once",
         {10, 5, 8, 7},
         {80, 95, 98, 100},
         {{6, 5, 1, 1}, {7, 5, 1, 1}, {40, 10, 1, 1}},
         "ok he he ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TdtDecoderState state(2);
        const auto r = chunk(c.steps, state, c.previous, c.times, 90, true);
        ASSERT_LE(r.droppedPreviousTokens, static_cast<int>(c.previous.size()));
        std::vector<int> all(c.previous.begin(), c.previous.end() - r.droppedPreviousTokens);
        all.insert(all.end(), r.tokens.begin(), r.tokens.end());
        EXPECT_EQ(asr->convertTokensToText(all), c.text);
        EXPECT_EQ(r.timestamps.size(), r.tokens.size());
    }
}

// The final window says at debug level what its word seam dropped, whenever it dropped anything:
// one trailing previous token is enough.
TEST_F(TranscribeChunk, FinalWindowSeamLogsWhatItDropped) {
    auto seamLines = [](std::chrono::system_clock::time_point since) {
        std::vector<std::string> out;
        for (const auto& e : platform::SystemLog::shared().entries({}, platform::SystemLog::Level::debug, since))
            if (e.message.rfind("Final-window seam", 0) == 0) out.push_back(e.message);
        return out;
    };
    const struct {
        const char* name;
        std::vector<ScriptedStep> steps;
        std::vector<std::string> lines;
    } cases[] = {
        {"another word after the trailing one", {{50, 8, 1, 1}},
         {"Final-window seam: dropped 1 trailing previous token(s), 0 leading current token(s)"}},
        {"different word", {{5, 10, 1, 1}, {50, 8, 1, 1}},
         {"Final-window seam: dropped 1 trailing previous token(s), 1 leading current token(s)"}},
        {"same word", {{10, 7, 1, 1}, {50, 8, 1, 1}},
         {"Final-window seam: dropped 0 trailing previous token(s), 1 leading current token(s)"}},
        {"window ends near the seam", {{15, 8, 1, 1}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto since = std::chrono::system_clock::now();
        TdtDecoderState state(2);
        chunk(c.steps, state, {10, 7}, std::vector<int>{90, 100}, 90, true);
        EXPECT_EQ(seamLines(since), c.lines);
    }
}

TEST(SeamPieces, WordStartsPunctuationAndCores) {
    EXPECT_FALSE(AsrManager::trailingWordStartIndex({"a", "b"}));
    EXPECT_FALSE(AsrManager::trailingWordStartIndex({"\u2581a", "b"}));
    EXPECT_EQ(AsrManager::trailingWordStartIndex({"\u2581a", "\u2581b", "c"}), 1);
    EXPECT_FALSE(AsrManager::isPunctuationPiece("\u2581"));
    EXPECT_TRUE(AsrManager::isPunctuationPiece("\u2581."));
    EXPECT_EQ(AsrManager::wordCore({"\u2581Don", "'", "t"}), "dont");
    EXPECT_EQ(AsrManager::firstWordPieces({"x", "\u2581,", "\u2581Wor", "ld", "\u2581next"}),
              (std::vector<std::string>{"\u2581Wor", "ld"}));
    const auto [aligned, length] = AsrManager::frameAlignedAudio(std::vector<float>(10000), true);
    EXPECT_EQ(length, 10240);
    EXPECT_EQ(aligned.size(), 10240u);
    EXPECT_EQ(AsrManager::frameAlignedAudio(std::vector<float>(239500), true).second, 239500);
    EXPECT_EQ(AsrManager::frameAlignedAudio(std::vector<float>(10000), false).second, 10000);
}

}  // namespace
}  // namespace ostrel
