#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/ml/MultiArray.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CTC/ARPALanguageModel.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CTC/CtcDecoder.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

using Frames = std::vector<std::vector<float>>;
const float L = -20.0f;  // "practically impossible"

// Frames of probabilities (converted to logs), one row per frame.
Frames logs(const std::vector<std::vector<double>>& probabilities) {
    Frames out;
    for (const auto& row : probabilities) {
        std::vector<float> r;
        for (const double p : row) r.push_back(p > 0 ? static_cast<float>(std::log(p)) : L);
        out.push_back(r);
    }
    return out;
}

// The frames in an array [1, T, V] whose rows are padded by two NaN values, so a read that
// ignores the strides goes wrong.
std::shared_ptr<platform::ml::MultiArray> paddedArray(const Frames& frames, std::vector<float>& storage) {
    const auto T = static_cast<std::int64_t>(frames.size()), V = static_cast<std::int64_t>(frames[0].size());
    storage.assign(static_cast<std::size_t>(T * (V + 2)), std::numeric_limits<float>::quiet_NaN());
    for (std::int64_t t = 0; t < T; ++t)
        for (std::int64_t v = 0; v < V; ++v)
            storage[static_cast<std::size_t>(t * (V + 2) + v)] = frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)];
    return std::make_shared<platform::ml::MultiArray>(storage.data(), std::vector<std::int64_t>{1, T, V},
                                                      platform::ml::MultiArrayDataType::float32,
                                                      std::vector<std::int64_t>{T * (V + 2), V + 2, 1});
}

TEST(CtcDecoder, IdsToText) {
    const CtcVocabulary vocab{{1, "\u2581hel"}, {2, "lo"}, {3, "\u2581world"}, {4, "\t"}, {5, "<unk>"}, {6, "<|en|>"}};
    EXPECT_EQ(decodeCtcTokenIds({1, 2, 9, 3}, vocab), "hello world");
    EXPECT_EQ(decodeCtcTokenIds({5, 1, 5, 2, 6}, vocab), "hello") << "control pieces are no text";
    EXPECT_EQ(decodeCtcTokenIds({}, vocab), "");
    EXPECT_EQ(decodeCtcTokenIds({4, 1, 4}, vocab), "hel");
    EXPECT_EQ(decodeCtcTokenIds({4, 4}, vocab), "") << "nothing but white space";
    EXPECT_EQ(decodeCtcTokenIds({4}, vocab), "");
    // Every space separator at either end is trimmed, from the en quad to the hair space.
    const CtcVocabulary spaces{{1, "\u2581hel"}, {2, "\u2000"}, {3, "\u200A"}, {4, "\u200B"}};
    EXPECT_EQ(decodeCtcTokenIds({2, 1, 2}, spaces), "hel");
    EXPECT_EQ(decodeCtcTokenIds({3, 1, 3}, spaces), "hel");
    EXPECT_EQ(decodeCtcTokenIds({1, 4}, spaces), "hel\u200B") << "a zero-width space is no space separator";
    // Characters of four UTF-8 bytes are kept whole next to a trimmed space.
    const CtcVocabulary wide{{1, "\u2581hel"}, {2, "\U0001F600"}, {3, "\u2581"}, {4, "\U00020000"}};
    EXPECT_EQ(decodeCtcTokenIds({1, 2, 3}, wide), "hel\U0001F600");
    EXPECT_EQ(decodeCtcTokenIds({3, 4, 3}, wide), "\U00020000");
    // Three-byte characters keep all four bits of their lead byte: U+A000 and U+B000 are letters,
    // not the en quad or the ideographic space they would be without the lead byte's top bit.
    const CtcVocabulary high{{1, "\u2581hel"}, {2, "\uA000"}, {3, "\uB000"}, {4, "\u2581"}};
    EXPECT_EQ(decodeCtcTokenIds({1, 2}, high), "hel\uA000");
    EXPECT_EQ(decodeCtcTokenIds({4, 3, 4}, high), "\uB000");
    // A lead byte of E0 starts three bytes: the space after U+0905 is still trimmed.
    const CtcVocabulary devanagari{{1, "\u2581\u0905"}, {2, "\u2581"}};
    EXPECT_EQ(decodeCtcTokenIds({1, 2}, devanagari), "\u0905");
    // The other space separators: the no-break space, the Ogham space mark, the narrow no-break
    // space, the medium mathematical space and the ideographic space go at either end.
    for (const char* space : {"\u00A0", "\u1680", "\u202F", "\u205F", "\u3000"}) {
        const CtcVocabulary separated{{1, "\u2581hel"}, {2, space}};
        EXPECT_EQ(decodeCtcTokenIds({2, 2, 1, 2}, separated), "hel") << space;
        EXPECT_EQ(decodeCtcTokenIds({1, 2, 1}, separated), std::string("hel") + space + " hel") << "kept inside";
    }
    // A two-byte character keeps all five bits of its lead byte: U+0420 (D0 A0) is a letter, not
    // the space it would be from the lead byte's last three bits.
    const CtcVocabulary cyrillic{{1, "\u2581\u0420"}, {2, "\u2581"}};
    EXPECT_EQ(decodeCtcTokenIds({1, 2}, cyrillic), "\u0420");
    EXPECT_EQ(decodeCtcTokenIds({2, 1}, cyrillic), "\u0420");
}

TEST(CtcDecoder, GreedyCollapsesRepeatsUnlessABlankSeparatesThem) {
    const CtcVocabulary vocab{{1, "x"}, {2, "\u2581y"}};
    const auto a = std::vector<double>{0.1, 0.8, 0.1};      // best id 1
    const auto blank = std::vector<double>{0.8, 0.1, 0.1};  // best id 0 (the blank)
    struct Case {
        Frames frames;
        std::string text;
    };
    const std::vector<Case> cases{
        {logs({a, a, blank, a}), "xx"},
        {logs({a, a, a}), "x"},
        {{logs({a})[0], {}, logs({a})[0]}, "x"},  // an empty frame neither emits nor separates
        {logs({blank, blank}), ""},
        {logs({{0.3, 0.3, 0.3}}), ""},  // the first of equal maxima wins: the blank
    };
    for (const auto& c : cases) EXPECT_EQ(ctcGreedyDecode(c.frames, vocab, 0), c.text);
    // A blank outside the frames never matches: every change of best id is emitted.
    EXPECT_EQ(ctcGreedyDecode(logs({a, blank, a}), {{0, "b"}, {1, "x"}}, 7), "xbx");
    // The previous id starts as no id: id 0 best in the first frame is emitted.
    EXPECT_EQ(ctcGreedyDecode(logs({blank, a, blank}), {{0, "b"}, {1, "x"}}, 2), "bxb");
}

TEST(CtcDecoder, ArraysAreReadThroughTheirStrides) {
    // Four frames of three values: dimension 1 is the frames, dimension 2 the vocabulary.
    const CtcVocabulary vocab{{1, "\u2581the"}, {2, "\u2581cat"}};
    const Frames frames = logs({{0.1, 0.8, 0.1}, {0.8, 0.1, 0.1}, {0.1, 0.1, 0.8}, {0.1, 0.1, 0.8}});
    std::vector<float> storage;
    const auto array = paddedArray(frames, storage);
    EXPECT_EQ(ctcGreedyDecode(*array, vocab, 0), "the cat");
    EXPECT_EQ(ctcBeamSearch(*array, vocab, nullptr, 4, 0, 0, 0, 3), "the cat");
    EXPECT_EQ(ctcFrames(*array), frames);
    const auto flat = platform::ml::MultiArray::make({3, 3}, platform::ml::MultiArrayDataType::float32);
    EXPECT_THROW((void)ctcGreedyDecode(*flat, vocab, 0), CtcDecodingError);
}

TEST(CtcDecoder, TrailingDimensionsAreReadAtTheirFirstEntry) {
    // Scores of shape [1, T, V, 2]: each frame's values are the first entries of the last
    // dimension; the second entries favour the other words, so a read that loses the trailing
    // dimension, or divides by it, decodes something else.
    const CtcVocabulary vocab{{1, "\u2581the"}, {2, "\u2581cat"}};
    const Frames frames = logs({{0.1, 0.8, 0.1}, {0.8, 0.1, 0.1}, {0.1, 0.1, 0.8}});
    const Frames other = logs({{0.1, 0.1, 0.8}, {0.1, 0.8, 0.1}, {0.8, 0.1, 0.1}});
    const auto array = platform::ml::MultiArray::make({1, 3, 3, 2}, platform::ml::MultiArrayDataType::float32);
    for (std::int64_t t = 0; t < 3; ++t)
        for (std::int64_t v = 0; v < 3; ++v) {
            array->setValue({0, t, v, 0}, frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)]);
            array->setValue({0, t, v, 1}, other[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)]);
        }
    EXPECT_EQ(ctcFrames(*array), frames);
    EXPECT_EQ(ctcGreedyDecode(*array, vocab, 0), "the cat");
    EXPECT_EQ(ctcBeamSearch(*array, vocab, nullptr, 4, 0, 0, 0, 3), "the cat");
}

TEST(CtcDecoder, AnArrayWithNoBatchEntryOrAnEmptyTrailingDimensionHasEmptyFrames) {
    // Scores [0, T, V], [1, T, V, 0] or [1, T, 0] hold no values: each of the T frames is empty and
    // decodes to no text, with no read into the array; [1, 0, V] has no frames at all.
    const CtcVocabulary vocab{{1, "\u2581the"}, {2, "\u2581cat"}};
    struct Case {
        std::vector<std::int64_t> shape;
        std::size_t frames;
    };
    for (const Case& c : {Case{{0, 2, 3}, 2}, Case{{1, 2, 3, 0}, 2}, Case{{1, 2, 0}, 2}, Case{{1, 0, 3}, 0}}) {
        const auto array = platform::ml::MultiArray::make(c.shape, platform::ml::MultiArrayDataType::float32);
        EXPECT_EQ(ctcFrames(*array), Frames(c.frames)) << platform::ml::shapeString(c.shape);
        EXPECT_EQ(ctcGreedyDecode(*array, vocab, 0), "") << platform::ml::shapeString(c.shape);
        EXPECT_EQ(ctcBeamSearch(*array, vocab, nullptr, 4, 0, 0, 0, 2), "") << platform::ml::shapeString(c.shape);
    }
}

TEST(CtcDecoder, ArrayGreedyWeighsIdZeroLikeEveryOtherId) {
    // With the blank last, id 0 wins a frame where it scores best, and a frame of only minus
    // infinity gives id 0.
    const CtcVocabulary vocab{{0, "\u2581the"}, {1, "\u2581cat"}};
    const float none = -std::numeric_limits<float>::infinity();
    Frames frames = logs({{0.8, 0.1, 0.1}, {0.1, 0.1, 0.8}});
    frames.push_back({none, none, none});
    const auto array = platform::ml::MultiArray::make({1, 3, 3}, platform::ml::MultiArrayDataType::float32);
    for (std::int64_t t = 0; t < 3; ++t)
        for (std::int64_t v = 0; v < 3; ++v)
            array->setValue({0, t, v}, frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)]);
    EXPECT_EQ(ctcGreedyDecode(*array, vocab, 2), "the the");
}

TEST(CtcDecoder, BeamSearchTakesTheWordTheLanguageModelFavours) {
    platform::ml::testing::TempFolder tmp;
    testing::writeFile(tmp / "lm.arpa",
                       "\\data\\\nngram 1=3\nngram 2=1\n\n\\1-grams:\n-1 the -0.3\n-1.2 cat\n-3 cot\n\n"
                       "\\2-grams:\n-0.1 the cat\n\\end\\\n");
    const auto lm = ARPALanguageModel::load(tmp / "lm.arpa");
    const CtcVocabulary vocab{{1, "\u2581the"}, {2, "\u2581cat"}, {3, "\u2581cot"}};
    // "cot" is a little likelier to the ear than "cat".
    const Frames frames = logs({{0.05, 0.9, 0.025, 0.025}, {0.1, 0.0, 0.4, 0.5}});
    EXPECT_EQ(ctcGreedyDecode(frames, vocab, 0), "the cot");
    EXPECT_EQ(ctcBeamSearch(frames, vocab, nullptr, 8, 1.0f, 0.0f, 0, 4), "the cot");
    EXPECT_EQ(ctcBeamSearch(frames, vocab, &lm, 8, 1.0f, 0.0f, 0, 4), "the cat");
    EXPECT_EQ(ctcBeamSearch(frames, vocab, &lm, 8, 0.0f, 0.0f, 0, 4), "the cot");
}

TEST(CtcDecoder, WordsFinishedInsideTheUtteranceAreWeighedByTheLanguageModel) {
    platform::ml::testing::TempFolder tmp;
    testing::writeFile(tmp / "lm.arpa",
                       "\\data\\\nngram 1=4\nngram 2=1\n\n\\1-grams:\n-1 the -0.3\n-1.2 cat\n-3 cot\n-2 now\n\n"
                       "\\2-grams:\n-0.1 the cat\n\\end\\\n");
    const auto lm = ARPALanguageModel::load(tmp / "lm.arpa");
    const CtcVocabulary vocab{{1, "\u2581the"}, {2, "\u2581cat"}, {3, "\u2581cot"}, {4, "\u2581now"}};
    // "cot" is a little likelier to the ear; the word after it means "cat"/"cot" is weighed mid-search.
    const Frames frames = logs({{0.0, 1.0, 0.0, 0.0, 0.0}, {0.1, 0.0, 0.4, 0.5, 0.0}, {0.0, 0.0, 0.0, 0.0, 1.0}});
    EXPECT_EQ(ctcBeamSearch(frames, vocab, nullptr, 8, 1.0f, 0.0f, 0, 5), "the cot now");
    for (const float weight : {0.5f, 1.0f, 2.0f})
        EXPECT_EQ(ctcBeamSearch(frames, vocab, &lm, 8, weight, 0.0f, 0, 5), "the cat now") << weight;
    EXPECT_EQ(ctcBeamSearch(frames, vocab, &lm, 8, 0.01f, 0.0f, 0, 5), "the cot now") << "a light weight leaves the ear to decide";
}

TEST(CtcDecoder, WordsAreScoredOnceEachIncludingTheLast) {
    const CtcVocabulary vocab{{1, "\u2581to"}, {2, "day"}, {3, "\u2581day"}};
    // The blank is never likely, so an empty transcript is no contender.
    const Frames frames = logs({{0.0, 0.9, 0.05, 0.05}, {0.0, 0.0, 0.55, 0.45}});
    const ARPALanguageModel empty;  // every word unknown: -23.026
    EXPECT_EQ(ctcBeamSearch(frames, vocab, nullptr, 8, 1, 0, 0, 4), "today");
    // Two words earn two bonuses; one word one.
    EXPECT_EQ(ctcBeamSearch(frames, vocab, &empty, 8, 0.0f, 5.0f, 0, 4), "to day");
    // Each word costs the unknown-word score: fewer words win.
    EXPECT_EQ(ctcBeamSearch(frames, vocab, &empty, 8, 1.0f, 0.0f, 0, 4), "today");
    // A bonus just above one unknown word's cost tips it back.
    EXPECT_EQ(ctcBeamSearch(frames, vocab, &empty, 8, 1.0f, 23.5f, 0, 4), "to day");
}

TEST(CtcDecoder, ALanguageModelOfNoWeightAndNoBonusLeavesTheAcousticRanking) {
    // Starting the first word, or adding a piece to a word, changes no score: with weight 0 and
    // bonus 0 the model changes nothing, whether the rival is the empty text, a word that starts
    // with a piece or one made of a piece that starts no word.
    platform::ml::testing::TempFolder tmp;
    testing::writeFile(tmp / "lm.arpa", "\\1-grams:\n-1 a -0.3\n-2 b\n\\2-grams:\n-0.1 a b\n");
    const auto lm = ARPALanguageModel::load(tmp / "lm.arpa");
    const ARPALanguageModel empty;
    const CtcVocabulary vocab{{1, "\u2581a"}, {2, "b"}, {3, "\u2581b"}};
    struct Case {
        Frames frames;
        std::string text;
    };
    const std::vector<Case> cases{
        {logs({{0.55, 0.45, 0.0, 0.0}}), ""},          // the blank just above a word start
        {logs({{0.1, 0.46, 0.44, 0.0}}), "a"},         // a word start just above a piece
        {logs({{0.1, 0.44, 0.46, 0.0}}), "b"},         // a piece just above a word start
        {logs({{0.1, 0.45, 0.0, 0.0}, {0.1, 0.0, 0.46, 0.44}}), "ab"},
        {logs({{0.1, 0.45, 0.0, 0.0}, {0.1, 0.0, 0.44, 0.46}}), "a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ctcBeamSearch(c.frames, vocab, nullptr, 8, 0.0f, 0.0f, 0, 3), c.text);
        EXPECT_EQ(ctcBeamSearch(c.frames, vocab, &lm, 8, 0.0f, 0.0f, 0, 3), c.text);
        EXPECT_EQ(ctcBeamSearch(c.frames, vocab, &empty, 8, 0.0f, 0.0f, 0, 3), c.text);
    }
}

TEST(CtcDecoder, BeamSearchLimitsAndAcousticRanking) {
    const CtcVocabulary vocab{{1, "\u2581a"}, {2, "\u2581b"}};
    const Frames one = logs({{0.2, 0.3, 0.5}});
    EXPECT_EQ(ctcBeamSearch(one, vocab, nullptr, 4, 0, 0, 0, 2), "b");
    EXPECT_EQ(ctcBeamSearch(one, vocab, nullptr, 4, 0, 0, 0, 0), "");  // only the empty prefix
    EXPECT_EQ(ctcBeamSearch(one, vocab, nullptr, 0, 0, 0, 0, 2), "");   // no beam survives
    // Above the blank by the least amount is above it: the token wins, the blank wins a tie.
    EXPECT_EQ(ctcBeamSearch(Frames{{-1e-9f, 0.0f}}, vocab, nullptr, 4, 0, 0, 0, 2), "a");
    EXPECT_EQ(ctcBeamSearch(Frames{{0.0f, 0.0f}}, vocab, nullptr, 4, 0, 0, 0, 2), "");
    EXPECT_EQ(ctcBeamSearch(Frames{}, vocab, nullptr, 4, 0, 0, 0, 2), "");
    EXPECT_EQ(ctcBeamSearch(Frames{{}}, vocab, nullptr, 4, 0, 0, 0, 2), "");
    // Repeats: a, a merges; a, blank, a does not.
    const Frames repeat = logs({{0.05, 0.9, 0.05}, {0.05, 0.9, 0.05}});
    EXPECT_EQ(ctcBeamSearch(repeat, vocab, nullptr, 8, 0, 0, 0, 2), "a");
    // The merged repeat stays a token that is still being said: a third frame of it merges too.
    const Frames three = logs({{0.05, 0.9, 0.05}, {0.05, 0.9, 0.05}, {0.05, 0.9, 0.05}});
    EXPECT_EQ(ctcBeamSearch(three, vocab, nullptr, 8, 0, 0, 0, 2), "a");
    const Frames apart = logs({{0.05, 0.9, 0.05}, {0.9, 0.05, 0.05}, {0.05, 0.9, 0.05}});
    EXPECT_EQ(ctcBeamSearch(apart, vocab, nullptr, 8, 0, 0, 0, 2), "a a");
    // The token after the blank is still being said: a fourth frame of it merges into it.
    const Frames apartHeld = logs({{0.05, 0.9, 0.05}, {0.9, 0.05, 0.05}, {0.05, 0.9, 0.05}, {0.05, 0.9, 0.05}});
    EXPECT_EQ(ctcBeamSearch(apartHeld, vocab, nullptr, 8, 0, 0, 0, 2), "a a");
    // A blank outside the frames (one past the last id, or further) scores minus infinity: every
    // frame must emit.
    for (const std::int64_t outside : {2, 5})
        EXPECT_EQ(ctcBeamSearch(logs({{0.9, 0.1}, {0.9, 0.1}}), {{0, "\u2581z"}, {1, "\u2581y"}}, nullptr, 8, 0, 0, outside, 2), "z")
            << outside;
    // A frame shorter than the first is refused.
    EXPECT_THROW((void)ctcBeamSearch(Frames{{0, 0, 0}, {0, 0}}, vocab, nullptr, 4, 0, 0, 0, 2), CtcDecodingError);
    try {
        (void)ctcBeamSearch(Frames{{0, 0, 0}, {0, 0, 0, 0}, {0, 0}}, vocab, nullptr, 4, 0, 0, 0, 2);
        ADD_FAILURE() << "a third frame of two values was decoded";
    } catch (const CtcDecodingError& e) {
        EXPECT_STREQ(e.what(), "CTC beam search: frame 2 has 2 values, fewer than the first frame's 3");
    }
    EXPECT_THROW((void)ctcBeamSearch(one, vocab, nullptr, -1, 0, 0, 0, 2), CtcDecodingError);
}

TEST(CtcDecoder, BeamSearchKeepsTheBestTokensOfEachFrameAndTheBestBeams) {
    const CtcVocabulary vocab{{1, "\u2581a"}, {2, "\u2581b"}, {3, "\u2581c"}};
    // Only the best token candidates of a frame extend a beam, highest value first.
    const Frames close = logs({{0.3, 0.34, 0.36, 0.0}});
    EXPECT_EQ(ctcBeamSearch(close, vocab, nullptr, 8, 0, 0, 0, 1), "b");
    EXPECT_EQ(ctcBeamSearch(close, vocab, nullptr, 8, 0, 0, 0, 2), "b");
    const Frames lowFirst = logs({{0.3, 0.36, 0.34, 0.0}});
    EXPECT_EQ(ctcBeamSearch(lowFirst, vocab, nullptr, 8, 0, 0, 0, 1), "a");
    // Equal values keep ascending id order, and the beam made first wins a tie.
    const Frames tied = logs({{0.1, 0.3, 0.3, 0.3}});
    for (const int candidates : {1, 2, 3}) EXPECT_EQ(ctcBeamSearch(tied, vocab, nullptr, 8, 0, 0, 0, candidates), "a") << candidates;
    // "b", second in the first frame, wins with all candidates (0.54 against 0.32 for "a b");
    // with one candidate a frame it never starts there.
    const Frames secondFirst = logs({{0.2, 0.41, 0.39, 0.0}, {0.2, 0.01, 0.79, 0.0}});
    EXPECT_EQ(ctcBeamSearch(secondFirst, vocab, nullptr, 8, 0, 0, 0, 3), "b");
    EXPECT_EQ(ctcBeamSearch(secondFirst, vocab, nullptr, 8, 0, 0, 0, 1), "a b");
    // One beam carried over keeps only the empty prefix after the first frame; two let "a"
    // gather its three alignments (0.64 against 0.36).
    const Frames faint = logs({{0.6, 0.4, 0.0, 0.0}, {0.6, 0.4, 0.0, 0.0}});
    EXPECT_EQ(ctcBeamSearch(faint, vocab, nullptr, 1, 0, 0, 0, 3), "");
    EXPECT_EQ(ctcBeamSearch(faint, vocab, nullptr, 2, 0, 0, 0, 3), "a");
    // The beam kept is the best one, not the first made.
    EXPECT_EQ(ctcBeamSearch(logs({{0.2, 0.8, 0.0, 0.0}}), vocab, nullptr, 1, 0, 0, 0, 3), "a");
}

TEST(CtcDecoder, LogAddExp) {
    const float ninf = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(logAddExp(ninf, -2.0f), -2.0f);
    EXPECT_EQ(logAddExp(-3.0f, ninf), -3.0f);
    EXPECT_EQ(logAddExp(ninf, ninf), ninf);
    EXPECT_NEAR(logAddExp(std::log(0.25f), std::log(0.5f)), std::log(0.75f), 1e-6);
}

}  // namespace
}  // namespace ostrel
