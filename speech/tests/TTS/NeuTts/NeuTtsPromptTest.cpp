#include "speech/TTS/NeuTts/NeuTtsPrompt.hpp"

#include "speech/TTS/NeuTts/Tokenizer/NeuTtsBpeTokenizer.hpp"
#include "support/TinyNeuTts.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace tiny = testing::neutts;
using NeuTtsPrompt::PromptError;
using NeuTtsPrompt::SpeakerReference;

class NeuTtsPromptTest : public ::testing::Test {
protected:
    std::shared_ptr<NeuTtsBpeTokenizer> tokenizer = NeuTtsBpeTokenizer::fromJsonText(tiny::tokenizerJson());

    std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(NeuTtsPromptTest, NeutralPromptLayout) {
    const SpeakerReference ref{{7, 0, 65535}, "Hello there."};
    const auto ids = NeuTtsPrompt::buildIds(*tokenizer, "Good morning", ref, "neutral");
    std::vector<int> expected{1};
    for (int id : tokenizer->encode("Hello there. Good morning")) expected.push_back(id);
    expected.insert(expected.end(), {2, 3, tiny::speechBase + 7, tiny::speechBase, tiny::speechBase + 65535});
    EXPECT_EQ(ids, expected);
}

TEST_F(NeuTtsPromptTest, EmotionTokenSitsBetweenSeparatelyEncodedTexts) {
    const SpeakerReference ref{{}, "Hi"};
    const auto ids = NeuTtsPrompt::buildIds(*tokenizer, "you", ref, "happy");
    std::vector<int> expected{1};
    for (int id : tokenizer->encode("Hi")) expected.push_back(id);
    expected.push_back(8);  // <|HAPPY|>
    for (int id : tokenizer->encode("you")) expected.push_back(id);
    expected.insert(expected.end(), {2, 3});
    EXPECT_EQ(ids, expected);  // no codes: ends with the generation-start id
}

TEST_F(NeuTtsPromptTest, EmotionAndSpecialTokenErrors) {
    const SpeakerReference ref{{1}, "Hi"};
    EXPECT_EQ(errorOf([&] { NeuTtsPrompt::buildIds(*tokenizer, "x", ref, "Happy"); }),
              "Unknown emotion 'Happy'. Available: angry, disgusted, fearful, happy, neutral, sad, surprised");
    EXPECT_EQ(PromptError::unknownSpeaker("Emily").what(),
              std::string("Unknown speaker 'Emily'. Available: emily, paul, sophie, steven"));
    const auto bare = NeuTtsBpeTokenizer::fromJsonText(tiny::tokenizerJson(false));
    EXPECT_EQ(errorOf([&] { NeuTtsPrompt::buildIds(*bare, "x", ref, "happy"); }),
              "Special token <|HAPPY|> missing from tokenizer vocabulary");
    const auto none = NeuTtsBpeTokenizer::fromJsonText(R"({"model": {"vocab": {}, "merges": []}})");
    EXPECT_EQ(errorOf([&] { NeuTtsPrompt::buildIds(*none, "x", ref, "neutral"); }),
              "Special token <|speech_0|> missing from tokenizer vocabulary");
}

TEST_F(NeuTtsPromptTest, PromptLengthLimitIsExact) {
    // Empty text and an empty transcript encode to nothing ("" + " " maps to one space symbol).
    const auto spaceIds = tokenizer->encode(" ").size();
    const int fixed = 3 + static_cast<int>(spaceIds);
    SpeakerReference ref{std::vector<std::int64_t>(static_cast<std::size_t>(768 - fixed), 5), ""};
    EXPECT_EQ(NeuTtsPrompt::buildIds(*tokenizer, "", ref, "neutral").size(), 768u);
    ref.codes.push_back(5);
    EXPECT_EQ(errorOf([&] { NeuTtsPrompt::buildIds(*tokenizer, "", ref, "neutral"); }),
              "Prompt is 769 tokens; prefill window is 768. Use shorter text.");
}

TEST_F(NeuTtsPromptTest, ReferenceCodesOutsideTheCodebookAreRefused) {
    for (const std::int64_t code : {std::int64_t{-1}, std::int64_t{65536}, std::int64_t{1} << 40}) {
        const SpeakerReference ref{{code}, "Hi"};
        EXPECT_EQ(errorOf([&] { NeuTtsPrompt::buildIds(*tokenizer, "x", ref, "neutral"); }),
                  "Reference code " + std::to_string(code) + " is outside 0 to 65535");
    }
}

TEST_F(NeuTtsPromptTest, NormalisationStraightensQuotesAndAppliesFormKC) {
    EXPECT_EQ(NeuTtsPrompt::normalizeText("It\u2019s \u201Cfine\u201D \u2018x\u2019"), "It's \"fine\" 'x'");
    EXPECT_EQ(NeuTtsPrompt::normalizeText("\uFF21\uFB01"), "Afi");
}

TEST_F(NeuTtsPromptTest, ExtractCodesKeepsOnlySpeechTokens) {
    const int b = tiny::speechBase;
    EXPECT_EQ(NeuTtsPrompt::extractCodes(*tokenizer, {b - 1, b, b + 65535, b + 65536, tiny::endId}),
              (std::vector<int>{0, 65535}));
}

TEST_F(NeuTtsPromptTest, SpeakerReferenceJsonRoundTrip) {
    const SpeakerReference ref{{1, 2}, "Hi"};
    const auto back = SpeakerReference::fromJson(ref.toJson());
    EXPECT_EQ(back.codes, ref.codes);
    EXPECT_EQ(back.text, "Hi");
    EXPECT_ANY_THROW(SpeakerReference::fromJson(R"({"codes": [1]})"));
    EXPECT_ANY_THROW(SpeakerReference::fromJson(R"({"codes": "x", "text": "a"})"));
}

}  // namespace
}  // namespace ostrel
