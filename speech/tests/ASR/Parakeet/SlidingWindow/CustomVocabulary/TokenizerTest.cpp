#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/BpeTokenizer.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using platform::ml::testing::TempFolder;
using testing::writeFile;
using Ids = std::vector<std::int64_t>;

const std::string M = "\u2581";

std::shared_ptr<const BpeTokenizer> tokenizerWith(const TempFolder& tmp, const nlohmann::json& vocab,
                                                  const nlohmann::json& merges, const nlohmann::json& added = nullptr) {
    nlohmann::json root{{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}}}};
    if (!added.is_null()) root["added_tokens"] = added;
    writeFile(tmp / "tokenizer.json", root.dump());
    return BpeTokenizer::load(tmp.path());
}

TEST(BpeTokenizer, FixtureWordsEncodeByMergeRank) {
    TempFolder tmp;
    writeFile(tmp / "tokenizer.json", testing::tinyCtcTokenizerJson());
    const auto tok = CtcTokenizer::load(tmp.path());
    using namespace testing;
    EXPECT_EQ(tok->encode("data"), (Ids{markData}));
    EXPECT_EQ(tok->encode("Grid"), (Ids{markGrid}));
    EXPECT_EQ(tok->encode("dig"), (Ids{markD, i, g}));
    EXPECT_EQ(tok->encode("New York"), tok->encode("new york"));
    // Lower-cased, then the space becomes the mark before merging: "data grid" is two words.
    EXPECT_EQ(tok->encode("DATA GRID"), (Ids{markData, markGrid}));
    EXPECT_EQ(tok->encodeWithoutBoundary("dig"), (Ids{d, i, g}));
    EXPECT_EQ(tok->encode(""), (Ids{mark}));
    EXPECT_EQ(tok->encodeWithoutBoundary(""), Ids{});
    EXPECT_EQ(tok->encodeVariants("dig"), (std::vector<Ids>{{markD, i, g}, {d, i, g}}));
    // Characters in neither table become "<unk>".
    EXPECT_EQ(tok->encodeWithoutBoundary("dz"), (Ids{d, unk}));
}

TEST(BpeTokenizer, MergeRulesRanksAndLookups) {
    TempFolder tmp;
    const nlohmann::json vocab{{"a", 1}, {"b", 2}, {"c", 3}, {"ab", 4}, {"bc", 5}, {"abc", 6}, {"aa", 7}, {"fi", 8}, {"<unk>", 9}};
    {
        auto t = tokenizerWith(tmp, vocab, {"a b", "b c", "ab c"});
        EXPECT_EQ(t->encode("abc"), (Ids{6}));  // a+b first, then ab+c
    }
    {
        auto t = tokenizerWith(tmp, vocab, {"b c", "a b", "ab c"});
        EXPECT_EQ(t->encode("abc"), (Ids{1, 5}));  // b+c first; no (a, bc) rule
    }
    {
        // Entries without a space or without a right part are skipped and take no rank; the first
        // of two equal rules gives the rank.
        auto t = tokenizerWith(tmp, vocab, {"nospace", "x ", "b c", "a b", "b c"});
        EXPECT_EQ(t->encode("abc"), (Ids{1, 5}));
    }
    {
        // Occurrences do not overlap: a, a, a -> aa, a.
        auto t = tokenizerWith(tmp, vocab, {"a a"});
        EXPECT_EQ(t->encode("aaa"), (Ids{7, 1}));
    }
    {
        // The ligature U+FB01 becomes "fi" through compatibility normalisation.
        auto t = tokenizerWith(tmp, vocab, {"f i"});
        EXPECT_EQ(t->encode("\uFB01"), (Ids{8}));
    }
    {
        // "<unk>": added tokens first, then the vocabulary, then 0.
        auto withAdded = tokenizerWith(tmp, vocab, nlohmann::json::array(),
                                       {{{"content", "<unk>"}, {"id", 42}}, {{"content", "b"}, {"id", 40}}, {{"id", 3}}});
        EXPECT_EQ(withAdded->encode("zb"), (Ids{42, 40}));
        auto plain = tokenizerWith(tmp, vocab, nlohmann::json::array());
        EXPECT_EQ(plain->encode("z"), (Ids{9}));
        auto none = tokenizerWith(tmp, {{"a", 1}}, nlohmann::json::array());
        EXPECT_EQ(none->encode("z"), (Ids{0}));
    }
}

TEST(BpeTokenizer, LoadFailuresNameTheProblem) {
    TempFolder tmp;
    struct Case {
        std::string content;
        std::string description;
    };
    const std::vector<Case> cases{
        {"[1]", "Invalid JSON: Root is not a dictionary"},
        {R"({"x": 1})", "Missing required field: model"},
        {R"({"model": {"vocab": {}, "merges": []}})", "Missing required field: model.type"},
        {R"({"model": {"type": "WordPiece", "vocab": {}, "merges": []}})",
         "Unsupported tokenizer type: WordPiece. Only 'BPE' is supported."},
        {R"({"model": {"type": "BPE", "vocab": {"a": "x"}, "merges": []}})", "Missing required field: model.vocab"},
        {R"({"model": {"type": "BPE", "vocab": {}}})", "Missing required field: model.merges"},
        {R"({"model": {"type": "BPE", "vocab": {}, "merges": [["a", "b"]]}})", "Missing required field: model.merges"},
    };
    for (const auto& c : cases) {
        writeFile(tmp / "tokenizer.json", c.content);
        try {
            (void)BpeTokenizer::load(tmp.path());
            ADD_FAILURE() << c.content;
        } catch (const BpeTokenizer::Error& e) {
            EXPECT_EQ(e.what(), c.description);
        }
        try {
            (void)CtcTokenizer::load(tmp.path());
            ADD_FAILURE() << c.content;
        } catch (const CtcTokenizer::Error& e) {
            EXPECT_EQ(e.errorCase(), CtcTokenizerErrorCase::initializationFailed);
            EXPECT_EQ(e.what(), "Failed to initialize HuggingFace tokenizer: " + c.description);
        }
    }
    writeFile(tmp / "tokenizer.json", "{not json");
    EXPECT_THROW((void)BpeTokenizer::load(tmp.path()), nlohmann::json::parse_error);

    TempFolder empty;
    try {
        (void)CtcTokenizer::load(empty.path());
        ADD_FAILURE();
    } catch (const CtcTokenizer::Error& e) {
        EXPECT_EQ(e.what(), "tokenizer.json not found at " + empty.path().string());
    }
    try {
        (void)BpeTokenizer::load(empty.path());
        ADD_FAILURE();
    } catch (const BpeTokenizer::Error& e) {
        EXPECT_EQ(e.what(), "tokenizer.json not found at " + (empty.path() / "tokenizer.json").string());
    }
}

TEST(CtcTokenizer, DefaultFolderIsThe110MModelFolder) {
    testing::TempHome home;
    const fs::path folder = home.path() / "data" / "Ostrel" / "Models" / "parakeet-ctc-110m-coreml";
    EXPECT_THROW((void)CtcTokenizer::load(), CtcTokenizer::Error);
    writeFile(folder / "tokenizer.json", testing::tinyCtcTokenizerJson());
    EXPECT_EQ(CtcTokenizer::load()->encode("grid"), (Ids{testing::markGrid}));
}

}  // namespace
}  // namespace ostrel
