#include "speech/TTS/NeuTts/Tokenizer/NeuTtsBpeTokenizer.hpp"

#include "support/TinyNeuTts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

using Strings = std::vector<std::string>;

std::shared_ptr<NeuTtsBpeTokenizer> withMerges(const nlohmann::json& merges, const nlohmann::json& vocab = {{"x", 0}}) {
    return NeuTtsBpeTokenizer::fromJsonText(nlohmann::json{{"model", {{"vocab", vocab}, {"merges", merges}}}}.dump());
}

TEST(NeuTtsBpeTokenizer, DefaultPatternCutsWordsDigitsAndContractions) {
    EXPECT_EQ(NeuTtsBpeTokenizer::defaultSplitPattern().size(), 110u);
    const auto t = withMerges(nlohmann::json::array());
    EXPECT_EQ(t->pieces("Hello world"), (Strings{"Hello", " world"}));
    EXPECT_EQ(t->mapBytes(" world"), (Strings{"\u0120", "w", "o", "r", "l", "d"}));
    EXPECT_EQ(t->mapBytes("\n"), (Strings{"\u010A"}));
    EXPECT_EQ(t->pieces("2025"), (Strings{"2", "0", "2", "5"}));
    EXPECT_EQ(t->pieces("IT'S"), (Strings{"IT", "'S"}));
    EXPECT_EQ(t->pieces("a  b"), (Strings{"a", " ", " b"}));
}

// Printable bytes stand for themselves; the others take U+0100 onwards in byte order.
TEST(NeuTtsBpeTokenizer, BytesMapToPrintableSymbols) {
    const auto t = withMerges(nlohmann::json::array());
    EXPECT_EQ(t->mapBytes(std::string("\x00\x20!~\x7F", 5)), (Strings{"\u0100", "\u0120", "!", "~", "\u0121"}));
    EXPECT_EQ(t->mapBytes("\xA0\xA1\xAC\xAD\xAE\xFF"),
              (Strings{"\u0142", "\u00A1", "\u00AC", "\u0143", "\u00AE", "\u00FF"}));
}

TEST(NeuTtsBpeTokenizer, MergesByRankLeftmostFirst) {
    EXPECT_EQ(withMerges({"a b", "b c"})->bpe({"a", "b", "c"}), (Strings{"ab", "c"}));
    EXPECT_EQ(withMerges({"b c", "a b"})->bpe({"a", "b", "c"}), (Strings{"a", "bc"}));
    EXPECT_EQ(withMerges({"a b"})->bpe({"a", "b", "a", "b"}), (Strings{"ab", "ab"}));
    // "ab ab" only merges once both halves exist: the leftmost "a b" goes first each scan.
    EXPECT_EQ(withMerges({"a b", "ab ab"})->bpe({"a", "b", "a", "b"}), (Strings{"abab"}));
    EXPECT_EQ(withMerges({"a b"})->bpe({"a"}), (Strings{"a"}));
}

TEST(NeuTtsBpeTokenizer, MergeFormsAndSkippedElementsKeepTheirPositions) {
    const auto t = withMerges({nlohmann::json::array({"\u0120", "t"}), 42, nlohmann::json::array({"a", "b", "c"}), "x y",
                               "x y"});
    EXPECT_EQ(t->mergeRank().at("\u0120 t"), 0);
    EXPECT_EQ(t->mergeRank().at("x y"), 4);  // the later duplicate replaces the earlier
    EXPECT_EQ(t->mergeRank().size(), 2u);
}

TEST(NeuTtsBpeTokenizer, SymbolsWithoutVocabularyEntryAreDropped) {
    const auto t = NeuTtsBpeTokenizer::fromJsonText(testing::neutts::tokenizerJson());
    const auto& v = t->vocab();
    EXPECT_EQ(t->encode("Hello world"), (std::vector<int>{v.at("Hello"), v.at("\u0120w"), v.at("o"), v.at("r"),
                                                          v.at("l"), v.at("d")}));
    EXPECT_TRUE(t->encode("123\u00e9\u00e9").empty());
    // A special token's spelling in the text is plain text: only its six letters have entries.
    EXPECT_EQ(t->encode("<|speech_0|>").size(), 6u);
}

TEST(NeuTtsBpeTokenizer, SplitPatternFromThePreTokenizer) {
    auto make = [](const nlohmann::json& pre) {
        return NeuTtsBpeTokenizer::fromJsonText(
            nlohmann::json{{"model", {{"vocab", nlohmann::json::object()}, {"merges", nlohmann::json::array()}}},
                           {"pre_tokenizer", pre}}
                .dump());
    };
    const nlohmann::json letters = {{"type", "Split"}, {"pattern", {{"Regex", "[a-z]"}}}};
    const auto sequence = make({{"type", "Sequence"}, {"pretokenizers", {{{"type", "ByteLevel"}}, letters}}});
    EXPECT_EQ(sequence->pieces("ab c"), (Strings{"a", "b", "c"}));
    const auto plain = make({{"type", "Split"}, {"pattern", {{"String", "[a-z]"}}}});
    EXPECT_EQ(plain->pieces("ab c"), (Strings{"ab", " c"}));
}

TEST(NeuTtsBpeTokenizer, MalformedFilesNameWhatIsMissing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "Malformed tokenizer.json: root is not an object"},
        {"{}", "Malformed tokenizer.json: missing model.vocab"},
        {R"({"model": {}})", "Malformed tokenizer.json: missing model.vocab"},
        {R"({"model": {"vocab": []}})", "Malformed tokenizer.json: missing model.vocab"},
        {R"({"model": {"vocab": {}}})", "Malformed tokenizer.json: missing model.merges"},
        {R"({"model": {"vocab": {}, "merges": {}}})", "Malformed tokenizer.json: missing model.merges"},
    };
    for (const auto& [text, message] : cases) {
        try {
            NeuTtsBpeTokenizer::fromJsonText(text);
            ADD_FAILURE() << text;
        } catch (const NeuTtsBpeTokenizer::TokenizerError& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
    EXPECT_NO_THROW(NeuTtsBpeTokenizer::fromJsonText(R"({"model": {"vocab": {"a": 1, "b": "x"}, "merges": []}})"));
    EXPECT_ANY_THROW(NeuTtsBpeTokenizer::fromJsonText("{not json"));
    // A split pattern that does not compile fails creation.
    EXPECT_ANY_THROW(NeuTtsBpeTokenizer::fromJsonText(
        R"({"model": {"vocab": {}, "merges": []}, "pre_tokenizer": {"type": "Split", "pattern": {"Regex": "(["}}})"));
}

}  // namespace
}  // namespace ostrel
