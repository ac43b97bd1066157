#include <gtest/gtest.h>

#include <cmath>

#include "ASR/Parakeet/Streaming/Nemotron/MultilingualTestSupport.hpp"

namespace ostrel::testing {
namespace {

using Manager = StreamingNemotronMultilingualAsrManager;

// Two-frame chunks; the encoder treats a chunk as quiet when its mel stays low, and then reads
// the script 1,000 frames further on. Live: "hallo" at frame 0, a lone "," at frame 10 (a quiet
// chunk), and nothing for the loud chunk of frames 8 and 9. Decoded again from fresh state, the
// span around frames 8 and 9 reaches the script's frame 2 in a loud chunk.
class MultilingualBlankRescue : public MultilingualFixture {
protected:
    MultilingualModelSetOptions options(std::vector<int> rescued) {
        MultilingualModelSetOptions o;
        o.loudMelThreshold = -5.0f;
        o.quietFrameShift = 1000;
        o.script = {{0, {4}}, {1010, {8}}};
        if (!rescued.empty()) o.script[2] = rescued;
        return o;
    }
    std::unique_ptr<Manager> loaded(const MultilingualModelSetOptions& o) {
        writeMultilingualModelSet(temp / "v", o);
        NemotronMultilingualSettings s = quietSettings();
        s.blankRescueEnabled = true;
        auto m = makeManager(s);
        m->loadModels(temp / "v");
        return m;
    }
    std::vector<float> stream(const MultilingualModelSetOptions& o, bool endQuiet = true) {
        const auto loud = multilingualChunk(o), quiet = multilingualChunk(o, 0.0f);
        std::vector<std::vector<float>> parts{loud, quiet, quiet, quiet, loud};
        if (endQuiet) parts.push_back(quiet);
        return join(parts);
    }
};

TEST_F(MultilingualBlankRescue, ABlankSpanIsDecodedAgainAndItsTokensSplicedInByTime) {
    const auto o = options({5});
    auto m = loaded(o);
    std::vector<std::string> partials;
    m->setPartialCallback([&](const std::string& text) { partials.push_back(text); });
    m->process(stream(o));
    EXPECT_EQ(m->detectedBlankSpanCount(), 1);
    EXPECT_EQ(m->blankRescueCount(), 1);
    EXPECT_EQ(m->stream().accumulatedTokenIds, (std::vector<std::int64_t>{4, 5, 8})) << "before the later comma";
    const auto timings = m->getTokenTimings();
    ASSERT_EQ(timings.size(), 3u);
    EXPECT_DOUBLE_EQ(timings[1].startTime, 7 * 0.08);
    EXPECT_DOUBLE_EQ(timings[2].startTime, 10 * 0.08);
    EXPECT_TRUE(logged("Blank-span rescue recovered 1 token(s) from a 0.56s span at frame 5"));
    ASSERT_FALSE(partials.empty());
    EXPECT_EQ(partials.back(), "hallo welt,");
    // The live stream's state is back as it was after the last chunk.
    const auto s = m->stream();
    EXPECT_EQ(s.absoluteFrameBase, 12);
    EXPECT_EQ(s.processedChunks, 6);
    EXPECT_EQ(s.cacheLen->dataAs<std::int32_t>()[0], 7);
    EXPECT_EQ(s.lastToken, 8);
    EXPECT_EQ(m->chunkCount(), 6);
    EXPECT_EQ(m->finish(), "hallo welt,");
    m->reset();
    EXPECT_EQ(m->detectedBlankSpanCount(), 0);
    EXPECT_EQ(m->blankRescueCount(), 0);
    EXPECT_EQ(m->stream().rescueFrameCursor, 0);
}

// The re-decode's own chunks call no partial callback: the words it hears are shown once,
// merged into the transcript at their time, never on their own after the live text.
TEST_F(MultilingualBlankRescue, TheRedecodeShowsItsWordsOnlyOnceMerged) {
    const auto o = options({5});
    auto m = loaded(o);
    std::vector<std::string> partials;
    m->setPartialCallback([&](const std::string& text) { partials.push_back(text); });
    m->process(stream(o));
    ASSERT_EQ(m->blankRescueCount(), 1);
    EXPECT_EQ(partials, (std::vector<std::string>{"hallo", "hallo,", "hallo welt,"}));
}

// Nothing has been judged yet in a recogniser just made, before any model is loaded.
TEST_F(MultilingualBlankRescue, ANewRecogniserHasCountedNoSpans) {
    const auto m = makeManager();
    EXPECT_EQ(m->detectedBlankSpanCount(), 0);
    EXPECT_EQ(m->blankRescueCount(), 0);
}

TEST_F(MultilingualBlankRescue, ASpanStillOpenAtFinishIsJudgedBeforeTheText) {
    const auto o = options({5});
    auto m = loaded(o);
    m->process(stream(o, false));
    EXPECT_TRUE(m->stream().rescueSpanOpen);
    EXPECT_EQ(m->finish(), "hallo welt");
    EXPECT_EQ(m->blankRescueCount(), 1);
}

TEST_F(MultilingualBlankRescue, ARedecodeWithoutLexicalContentChangesNothing) {
    const auto o = options({3, 8});
    auto m = loaded(o);
    m->process(stream(o));
    EXPECT_EQ(m->detectedBlankSpanCount(), 1);
    EXPECT_EQ(m->blankRescueCount(), 0);
    EXPECT_EQ(m->stream().accumulatedTokenIds, (std::vector<std::int64_t>{4, 8}));
    EXPECT_TRUE(logged("Blank-span rescue found no lexical content in a 0.56s span at frame 5"));
}

TEST_F(MultilingualBlankRescue, ALanguageTagHeardOnlyByTheRedecodeIsKept) {
    struct Case {
        std::vector<int> rescued;
        std::vector<std::int64_t> ids;
    };
    // Live, no tag is heard; the re-decode hears "<de>" before its words, or with only a comma.
    for (const Case& c : {Case{{3, 5}, {4, 5, 8}}, Case{{3, 8}, {4, 8}}}) {
        const auto o = options(c.rescued);
        auto m = loaded(o);
        m->process(stream(o));
        EXPECT_EQ(m->stream().accumulatedTokenIds, c.ids);
        EXPECT_EQ(m->detectedLanguage(), "de") << c.ids.size();
        m->reset();
        EXPECT_EQ(m->detectedLanguage(), std::nullopt);
    }
}

TEST_F(MultilingualBlankRescue, AFailedRedecodeCutsTheTranscriptBackAndRestoresTheStream) {
    const auto o = options({50});  // outside the vocabulary: the re-decode fails there
    auto m = loaded(o);
    EXPECT_ANY_THROW(m->process(stream(o)));
    EXPECT_EQ(m->detectedBlankSpanCount(), 1);
    EXPECT_EQ(m->blankRescueCount(), 0);
    const auto s = m->stream();
    EXPECT_EQ(s.accumulatedTokenIds, (std::vector<std::int64_t>{4, 8})) << "nothing of the failed re-decode stays";
    EXPECT_EQ(m->getTokenTimings().size(), 2u);
    EXPECT_EQ(s.absoluteFrameBase, 12);
    EXPECT_EQ(s.cacheLen->dataAs<std::int32_t>()[0], 7);
    EXPECT_EQ(s.bufferedSamples - s.audioBufferOffset, 0u) << "the decoded chunk is not decoded again";
    EXPECT_EQ(m->finish(), "hallo,");
}

TEST_F(MultilingualBlankRescue, ALexicalWordOneFrameBeforeTheSpanCountsAsHeard) {
    // The span is frames 8 and 9; a live word as early as frame 7 means it was not blank.
    for (const auto& [frame, rescued] : std::vector<std::pair<int, bool>>{{7, false}, {6, true}}) {
        auto o = options({5});
        o.script[1000 + frame] = {6};  // "▁new", live, in the quiet chunk of frames 6 and 7
        auto m = loaded(o);
        m->process(stream(o));
        EXPECT_EQ(m->detectedBlankSpanCount(), rescued ? 1 : 0) << "a word at frame " << frame;
        std::filesystem::remove_all(temp / "v");
    }
}

TEST_F(MultilingualBlankRescue, ALexicalWordFiveFramesAfterTheSpanCountsAsHeard) {
    // Eight-frame chunks: a span of frames 8 and 9 closes at frame 11, when the whole chunk of
    // frames 8 to 15 is already decoded, so a live word up to frame 15 can be there. A word as late
    // as frame 14 (the span's last frame plus five) means the span was not blank.
    for (const auto& [frame, rescued] : std::vector<std::pair<int, bool>>{{14, false}, {15, true}}) {
        MultilingualModelSetOptions o;
        o.framesPerChunk = 8;
        o.loudMelThreshold = -5.0f;
        o.quietFrameShift = 1000;
        o.script = {{0, {4}}, {frame, {6}}};  // "▁hallo" at frame 0, "▁new" late in the second chunk
        auto m = loaded(o);
        const auto loudFirstTwo = [&] {
            auto chunk = multilingualChunk(o);
            std::fill(chunk.begin() + 2 * 1280, chunk.end(), 0.0f);
            return chunk;
        };
        m->process(join({loudFirstTwo(), loudFirstTwo(), multilingualChunk(o, 0.0f)}));
        EXPECT_EQ(m->detectedBlankSpanCount(), rescued ? 1 : 0) << "a word at frame " << frame;
        if (!rescued) EXPECT_EQ(m->stream().accumulatedTokenIds, (std::vector<std::int64_t>{4, 6})) << "nothing decoded again";
        std::filesystem::remove_all(temp / "v");
    }
}

TEST_F(MultilingualBlankRescue, ARescuedWordPastTheSpansEndIsTimedAtItsEnd) {
    // Live "welt" at frame 6 is outside the span's margin; the re-decode, numbered from frame 5,
    // hears it again at frame 11, past the span's end at frame 10.
    auto o = options({});
    o.script[1006] = {5};
    auto m = loaded(o);
    m->process(stream(o));
    ASSERT_EQ(m->blankRescueCount(), 1);
    const auto timings = m->getTokenTimings();
    ASSERT_EQ(timings.size(), 4u);
    EXPECT_EQ(timings[3].tokenId, 5);
    EXPECT_DOUBLE_EQ(timings[3].startTime, 10 * 0.08);
    EXPECT_DOUBLE_EQ(timings[3].endTime, 11 * 0.08);
}

TEST_F(MultilingualBlankRescue, TheRedecodeCutsItsChunksFromTheSpansFirstSample) {
    // Live: "hallo" in the loud first chunk, then two quiet chunks, a loud chunk (frames 6 and 7)
    // that hears nothing and a quiet one. The span is frames 6 and 7 with two windows of pre-roll,
    // so the re-decode's second chunk starts exactly on the loud onset, whose first sample is a
    // cosine peak. Its first chunk is the quiet pre-roll alone: were it cut one sample late, it
    // would end on that peak, sound loud, and hear "hallo" again.
    MultilingualModelSetOptions o;
    o.loudMelThreshold = -13.0f;  // silence reads about -16.6; one sample at the chunk's edge more
    o.quietFrameShift = 1000;
    o.script = {{0, {4}}, {2, {5}}};
    auto m = loaded(o);
    auto onset = multilingualChunk(o, 0.0f);
    for (std::size_t i = 0; i < onset.size(); ++i)
        onset[i] = 0.3f * std::cos(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 16000.0f);
    const auto quiet = multilingualChunk(o, 0.0f);
    m->process(join({onset, quiet, quiet, onset, quiet}));
    EXPECT_EQ(m->detectedBlankSpanCount(), 1);
    ASSERT_EQ(m->blankRescueCount(), 1);
    EXPECT_EQ(m->stream().accumulatedTokenIds, (std::vector<std::int64_t>{4, 5}));
    EXPECT_TRUE(logged("Blank-span rescue recovered 1 token(s) from a 0.48s span at frame 4"));
    EXPECT_EQ(m->finish(), "hallo welt");
}

TEST_F(MultilingualBlankRescue, TrackerRulesOfTheLexicalTest) {
    EXPECT_TRUE(Manager::containsLexicalContent("a"));
    EXPECT_TRUE(Manager::containsLexicalContent("\u2581\u00e9"));
    EXPECT_TRUE(Manager::containsLexicalContent("7"));
    EXPECT_FALSE(Manager::containsLexicalContent(","));
    EXPECT_FALSE(Manager::containsLexicalContent("\u2581"));
    EXPECT_FALSE(Manager::containsLexicalContent(" $ "));
}

}  // namespace
}  // namespace ostrel::testing
