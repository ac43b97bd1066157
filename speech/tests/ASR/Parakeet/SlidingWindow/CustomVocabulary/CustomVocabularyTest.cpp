#include <gtest/gtest.h>

#include <limits>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "support/HubFixture.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using platform::ml::testing::TempFolder;
using testing::writeFile;
using Strings = std::vector<std::string>;

// Captures the "CustomVocabulary" warnings logged while it lives.
class VocabularyFiles : public ::testing::Test {
protected:
    VocabularyFiles() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~VocabularyFiles() override { platform::SystemLog::shared().setEcho(nullptr); }

    Strings warnings() const {
        Strings out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == "CustomVocabulary") out.push_back(e.message);
        return out;
    }
    fs::path file(const std::string& content, const std::string& name = "terms") {
        const fs::path p = tmp / name;
        writeFile(p, content);
        return p;
    }
    TempFolder tmp;
};

void expectDefaults(const CustomVocabularyContext& v) {
    EXPECT_FLOAT_EQ(v.alpha, 0.5f);
    EXPECT_FLOAT_EQ(v.minCtcScore, -12.0f);
    EXPECT_FLOAT_EQ(v.minSimilarity, 0.52f);
    EXPECT_FLOAT_EQ(v.minCombinedConfidence, 0.54f);
    EXPECT_EQ(v.minTermLength, 3);
}

TEST_F(VocabularyFiles, TextFormatTermsAliasesCommentsAndLineBreaks) {
    const std::string text =
        "  # a remark\r\n"
        "\t# a remark after a tab\n"
        "\t \t\n"
        "Kubernetes : kube, , k8s\r\n"
        "a:b:c\n"
        ":orphan\n"
        "\n"
        "  Data Grid  \v"
        "Ångström\u2028"
        "tab\tinside\f"
        "plain\r"
        "last";
    const auto v = CustomVocabularyContext::loadVocabularyFile(file(text));
    expectDefaults(v);
    ASSERT_EQ(v.terms.size(), 7u);
    EXPECT_EQ(v.terms[0].text, "Kubernetes");
    EXPECT_EQ(v.terms[0].aliases, (Strings{"kube", "k8s"}));
    EXPECT_EQ(v.terms[0].weight, 10.0f);
    EXPECT_EQ(v.terms[1].text, "a");
    EXPECT_EQ(v.terms[1].aliases, (Strings{"b:c"}));
    EXPECT_EQ(v.terms[2].text, "Data Grid");
    EXPECT_EQ(v.terms[2].aliases, std::nullopt);
    EXPECT_EQ(v.terms[3].text, "Ångström");
    EXPECT_EQ(v.terms[3].textLowercased, "ångström");
    // The tab is a control character: it is taken out.
    EXPECT_EQ(v.terms[4].text, "tabinside");
    EXPECT_EQ(v.terms[5].text, "plain");
    EXPECT_EQ(v.terms[6].text, "last");
    for (const auto& t : v.terms) {
        EXPECT_FALSE(t.tokenIds || t.ctcTokenIds || t.minSimilarity);
        EXPECT_EQ(t.weight, 10.0f);
    }
    EXPECT_TRUE(warnings().empty());
    // Characters of four UTF-8 bytes, from U+10000 on (lead byte F0), are read as themselves.
    const auto wide = CustomVocabularyContext::loadVocabularyFile(file("\U00020BB7\u91CE\u5BB6 : \U00010400x\n"));
    ASSERT_EQ(wide.terms.size(), 1u);
    EXPECT_EQ(wide.terms[0].text, "\U00020BB7\u91CE\u5BB6");
    EXPECT_EQ(wide.terms[0].aliases, (Strings{"\U00010400x"}));
}

TEST_F(VocabularyFiles, FormatChoiceLooksAtTheFirstNonBlankByte) {
    const auto json = CustomVocabularyContext::loadVocabularyFile(file(" \r\n\t {\"terms\": [{\"text\": \"Kafka\"}], \"alpha\": 0.7}"));
    ASSERT_EQ(json.terms.size(), 1u);
    EXPECT_EQ(json.terms[0].text, "Kafka");
    EXPECT_EQ(json.terms[0].weight, std::nullopt);
    EXPECT_FLOAT_EQ(json.alpha, 0.7f);

    const auto list = CustomVocabularyContext::loadVocabularyFile(file("[\"Kafka\"]"));
    ASSERT_EQ(list.terms.size(), 1u);
    EXPECT_EQ(list.terms[0].text, "[\"Kafka\"]");

    for (const std::string blank : {"", "  \n\r\n\t"}) {
        const auto v = CustomVocabularyContext::loadVocabularyFile(file(blank));
        EXPECT_TRUE(v.terms.empty());
        expectDefaults(v);
    }
}

TEST_F(VocabularyFiles, JsonTermsAreSanitisedClampedAndWarnedAbout) {
    const std::string json = R"({
        "terms": [
            {"text": "Straße", "weight": 2.5, "aliases": ["Strasse", "\t", ""], "minSimilarity": 1.7},
            {"text": "Ünïcödé", "minSimilarity": -0.2, "tokenIds": [1, 2], "ctcTokenIds": [3]},
            {"text": "k8s-ops"},
            {"text": "\t\n"},
            {"text": "two\twords", "extra": "ignored"},
            {"text": "zero\u200Bwidth"}
        ],
        "minCtcScore": -9, "minSimilarity": 0.6, "minCombinedConfidence": 0.7, "minTermLength": 4
    })";
    const auto v = CustomVocabularyContext::loadVocabularyFile(file(json));
    EXPECT_FLOAT_EQ(v.alpha, 0.5f);
    EXPECT_FLOAT_EQ(v.minCtcScore, -9.0f);
    EXPECT_FLOAT_EQ(v.minSimilarity, 0.6f);
    EXPECT_FLOAT_EQ(v.minCombinedConfidence, 0.7f);
    EXPECT_EQ(v.minTermLength, 4);
    ASSERT_EQ(v.terms.size(), 5u);
    EXPECT_EQ(v.terms[0].text, "Straße");
    EXPECT_EQ(v.terms[0].weight, 2.5f);
    EXPECT_EQ(v.terms[0].aliases, (Strings{"Strasse"}));
    EXPECT_EQ(v.terms[0].minSimilarity, 1.0f);
    EXPECT_EQ(v.terms[1].minSimilarity, 0.0f);
    EXPECT_EQ(v.terms[1].tokenIds, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(v.terms[1].ctcTokenIds, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(v.terms[1].textLowercased, "ünïcödé");
    EXPECT_EQ(v.terms[2].text, "k8s-ops");
    EXPECT_EQ(v.terms[3].text, "twowords");
    EXPECT_EQ(v.terms[4].text, "zero\u200Bwidth");
    EXPECT_EQ(warnings(), (Strings{
                              "Term 'Ünïcödé': contains diacritics - consider adding ASCII alias",
                              "Term 'k8s-ops': contains numbers, contains unusual characters",
                              "Term '\t\n': contains control characters",
                              "Term '\t\n' is empty after sanitization, skipping",
                              "Term 'two\twords': contains control characters",
                              "Term 'zero\u200Bwidth': contains control characters, contains unusual characters",
                          }));
}

TEST_F(VocabularyFiles, DecomposedAndComposedAccentsBothWarn) {
    const auto v = CustomVocabularyContext::load(file(R"({"terms": [{"text": "Cafe\u0301"}, {"text": "Caf\u00e9"}]})"));
    ASSERT_EQ(v.terms.size(), 2u);
    EXPECT_EQ(v.terms[0].text, "Cafe\u0301");
    EXPECT_EQ(warnings().size(), 2u);
}

TEST_F(VocabularyFiles, BadFilesFailTheLoad) {
    const std::vector<std::string> bad{
        R"({"alpha": 0.5})",                          // no terms
        R"({"terms": [{"weight": 1}]})",             // a term without text
        R"({"terms": [{"text": 5}]})",               // wrong type
        R"({"terms": [{"text": "x", "weight": "heavy"}]})",
        R"({"terms": [{"text": "x", "aliases": "y"}]})",
        R"({"terms": [{"text": "x", "tokenIds": [1.5]}]})",
        R"({"terms": [], "minTermLength": "3"})",
        R"({"terms": [], "alpha": true})",
        R"({"terms": "Kafka"})",
        "{\"terms\": [",
    };
    for (const auto& content : bad)
        EXPECT_THROW((void)CustomVocabularyContext::loadVocabularyFile(file(content)), VocabularyFileError) << content;
    // The message names the field as the file writes it.
    const std::vector<std::pair<std::string, std::string>> named{
        {R"({"terms": [5]})", R"("terms[0]" must be an object)"},
        {R"({"terms": [{"text": "x"}, {"text": 5}]})", R"("terms[1].text" must be a string)"},
    };
    for (const auto& [content, message] : named) {
        try {
            (void)CustomVocabularyContext::loadVocabularyFile(file(content));
            ADD_FAILURE() << content;
        } catch (const VocabularyFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid vocabulary file: " + message) << content;
        }
    }
    EXPECT_THROW((void)CustomVocabularyContext::loadVocabularyFile(tmp / "missing"), VocabularyFileError);
    EXPECT_THROW((void)CustomVocabularyContext::loadFromSimpleFormat(file("caf\xe9\n")), VocabularyFileError);
    // Explicit nulls count as absent.
    const auto v = CustomVocabularyContext::load(file(R"({"terms": [{"text": "Kafka", "weight": null}], "alpha": null})"));
    EXPECT_EQ(v.terms[0].weight, std::nullopt);
    EXPECT_FLOAT_EQ(v.alpha, 0.5f);
}

// A folder opens on Linux but reading it fails; /proc/self/mem opens and fails its first read. Neither is
// an empty vocabulary.
TEST_F(VocabularyFiles, APathThatOpensButCannotBeReadFailsWithItsName) {
    fs::create_directory(tmp / "folder");
    using Loader = CustomVocabularyContext (*)(const fs::path&);
    const std::vector<std::pair<const char*, Loader>> loaders{
        {"loadVocabularyFile", &CustomVocabularyContext::loadVocabularyFile},
        {"load", &CustomVocabularyContext::load},
        {"loadFromSimpleFormat", &CustomVocabularyContext::loadFromSimpleFormat}};
    for (const fs::path& path : {tmp / "folder", fs::path("/proc/self/mem")})
        for (const auto& [name, loader] : loaders) {
            try {
                const auto v = loader(path);
                ADD_FAILURE() << name << " of " << path << " gave " << v.terms.size() << " terms";
            } catch (const VocabularyFileError& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot read vocabulary file: " + path.string()) << name;
            }
        }
}

TEST(CustomVocabularyTerm, MadeTermsClampAndLowerCase) {
    const CustomVocabularyTerm nan("ÉCOLE", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.minSimilarity, 0.0f);
    EXPECT_EQ(nan.textLowercased, "école");
    EXPECT_EQ(CustomVocabularyTerm("x", {}, {}, {}, {}, 0.4f).minSimilarity, 0.4f);
    EXPECT_EQ(CustomVocabularyTerm("x").minSimilarity, std::nullopt);
}

TEST(CustomVocabularyConfig, EncodesPresentFieldsInOrderAndReadsBack) {
    CustomVocabularyConfig config;
    config.terms = {CustomVocabularyTerm("Kafka", 2.5f, Strings{"kafka"}, std::nullopt, std::vector<std::int64_t>{3, 4}, 0.1f),
                    CustomVocabularyTerm("Plain")};
    config.minTermLength = 2;
    const std::string text = config.toJSONText();
    EXPECT_EQ(text,
              R"({"terms":[{"text":"Kafka","weight":2.5,"aliases":["kafka"],"ctcTokenIds":[3,4],"minSimilarity":0.1},)"
              R"({"text":"Plain"}],"minTermLength":2})");
    const auto back = CustomVocabularyConfig::fromJSONText(text);
    EXPECT_EQ(back.terms, config.terms);
    EXPECT_EQ(back.minTermLength, 2);
    EXPECT_EQ(back.alpha, std::nullopt);
    // JSON has no infinity or NaN: such a value made in code is written as null, which reads back
    // as a field left out.
    CustomVocabularyConfig odd;
    odd.terms = {CustomVocabularyTerm("Kafka", std::numeric_limits<float>::infinity())};
    odd.alpha = std::numeric_limits<float>::quiet_NaN();
    const std::string oddText = odd.toJSONText();
    EXPECT_EQ(oddText, R"({"alpha":null,"terms":[{"text":"Kafka","weight":null}]})");
    const auto oddBack = CustomVocabularyConfig::fromJSONText(oddText);
    EXPECT_EQ(oddBack.alpha, std::nullopt);
    ASSERT_EQ(oddBack.terms.size(), 1u);
    EXPECT_EQ(oddBack.terms[0].weight, std::nullopt);
}

class VocabularyWithCtcTokens : public testing::HubFixture {};

TEST_F(VocabularyWithCtcTokens, EveryTermGetsItsCtcIdsFromTheFetchedModelSet) {
    testing::publishTinyCtcModelSet(hub, "Brenvale/parakeet-ctc-110m-coreml");
    const fs::path terms = home.path() / "terms.txt";
    writeFile(terms, "data: dayta\nDig\n");
    const auto loaded = CustomVocabularyContext::loadWithCtcTokens(terms.string(), CtcModelVariant::ctc110m);
    ASSERT_EQ(loaded.vocab.terms.size(), 2u);
    EXPECT_EQ(loaded.vocab.terms[0].ctcTokenIds, (std::vector<std::int64_t>{testing::markData}));
    EXPECT_EQ(loaded.vocab.terms[0].aliases, (Strings{"dayta"}));
    EXPECT_EQ(loaded.vocab.terms[1].ctcTokenIds,
              (std::vector<std::int64_t>{testing::markD, testing::i, testing::g}));
    for (const auto& t : loaded.vocab.terms) EXPECT_EQ(t.tokenIds, std::nullopt);
    EXPECT_EQ(loaded.models.vocabulary.size(), 12u);
    EXPECT_TRUE(loaded.models.melSpectrogram && loaded.models.encoder);
    EXPECT_TRUE(fs::exists(home.path() / "data" / "Ostrel" / "Models" / "parakeet-ctc-110m-coreml" / "tokenizer.json"));

    // A JSON file's own token ids are not kept.
    const fs::path json = home.path() / "terms.json";
    writeFile(json, R"({"terms": [{"text": "grid", "tokenIds": [9], "ctcTokenIds": [1]}]})");
    const auto again = CustomVocabularyContext::loadWithCtcTokens(json.string(), CtcModelVariant::ctc110m);
    ASSERT_EQ(again.vocab.terms.size(), 1u);
    EXPECT_EQ(again.vocab.terms[0].ctcTokenIds, (std::vector<std::int64_t>{testing::markGrid}));
    EXPECT_EQ(again.vocab.terms[0].tokenIds, std::nullopt);
}

TEST_F(VocabularyWithCtcTokens, AMissingTokenizerFailsTheLoad) {
    testing::publishTinyCtcModelSet(hub, "Brenvale/parakeet-ctc-110m-coreml");
    hub.removeFile("Brenvale/parakeet-ctc-110m-coreml", "tokenizer.json");
    const fs::path terms = home.path() / "terms.txt";
    writeFile(terms, "data\n");
    EXPECT_THROW((void)CustomVocabularyContext::loadWithCtcTokens(terms.string(), CtcModelVariant::ctc110m),
                 CtcTokenizer::Error);
}

}  // namespace
}  // namespace ostrel
