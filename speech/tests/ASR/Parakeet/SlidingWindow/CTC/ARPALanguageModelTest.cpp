#include <gtest/gtest.h>

#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CTC/ARPALanguageModel.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using platform::ml::testing::TempFolder;
using Entry = ARPALanguageModel::Entry;
constexpr float ln10 = 2.3025851f;

class ARPA : public ::testing::Test {
protected:
    ARPA() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~ARPA() override { platform::SystemLog::shared().setEcho(nullptr); }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == "ARPALanguageModel") out.push_back(e.message);
        return out;
    }
    fs::path file(const std::string& content) {
        testing::writeFile(tmp / "lm.arpa", content);
        return tmp / "lm.arpa";
    }
    TempFolder tmp;
};

TEST_F(ARPA, SectionsFieldsAndBackOffs) {
    const auto lm = ARPALanguageModel::load(file(
        "\\data\\\r\n"
        "ngram 1=4\n"
        "ngram 2=3\n"
        "\n"
        "\\1-grams:\n"
        "-1\tthe\t-0.5\n"
        "-2 cat\n"
        "-4\n"  // no word: ignored without a message
        "\\data\\ again\n"  // skipped, the section goes on
        "-3\tdog\tnope\n"
        "oops line\n"
        "-1.5 the -0.25\n"
        "\\2-grams:\n"
        "-0.5\tthe cat\t-0.1\n"
        "-0.7\tthe\tdog\n"
        "-0.9 the\n"
        "-0.3 cat dog -0.2 extra\n"
        "\\3-grams:\n"
        "-0.1 a b c\n"
        "word a b c\n"
        "\\end\\\n"
        "-1 after end\n"));
    ASSERT_EQ(lm.unigrams.size(), 3u);
    EXPECT_EQ(lm.unigrams.at("the"), (Entry{-1.5f * ln10, -0.25f * ln10}));  // later line replaces
    EXPECT_EQ(lm.unigrams.at("cat"), (Entry{-2 * ln10, 0}));
    EXPECT_EQ(lm.unigrams.at("dog"), (Entry{-3 * ln10, 0}));
    EXPECT_EQ(lm.bigrams.at("the").at("cat"), (Entry{-0.5f * ln10, -0.1f * ln10}));
    EXPECT_EQ(lm.bigrams.at("the").at("dog"), (Entry{-0.7f * ln10, 0}));
    EXPECT_EQ(lm.bigrams.at("the").size(), 2u);
    EXPECT_EQ(lm.bigrams.at("cat").at("dog"), (Entry{-0.3f * ln10, -0.2f * ln10}));
    EXPECT_EQ(lm.unigrams.at("cat").logProb, -2.3025851f * 2);
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Skipping malformed ARPA line: oops line",
                                                    "Skipping malformed ARPA line: word a b c"}));
}

TEST_F(ARPA, ScoresWithBigramsBackOffAndUnknownWords) {
    const auto lm = ARPALanguageModel::load(file("\\1-grams:\n-1 the -0.5\n-2 cat\n\\2-grams:\n-0.5 the cat\n"));
    EXPECT_FLOAT_EQ(lm.score("cat", std::string("the")), -0.5f * ln10);  // the bigram alone
    EXPECT_FLOAT_EQ(lm.score("the", std::string("the")), -0.5f * ln10 + -1 * ln10);
    EXPECT_FLOAT_EQ(lm.score("cat"), -2 * ln10);
    EXPECT_FLOAT_EQ(lm.score("zebra"), -23.026f);
    EXPECT_FLOAT_EQ(lm.score("zebra", std::string("the")), -0.5f * ln10 - 23.026f);
    EXPECT_FLOAT_EQ(lm.score("cat", std::string("unknown")), -2 * ln10);
    EXPECT_FLOAT_EQ(ARPALanguageModel().score("x"), -23.026f);
}

TEST_F(ARPA, AFileCrossingTheChunkBoundaryLoadsLikeTheWholeText) {
    std::string text = "\\data\\\n\\1-grams:\n";
    int n = 0;
    for (; text.size() < 200000; ++n) text += "-" + std::to_string(n % 9) + ".25\tword" + std::to_string(n) + "\t-0.5\n";
    text += "\\2-grams:\n-0.125 word1 word2\n";
    // The line that straddles the first 65,536-byte read.
    const auto boundary = text.rfind('\n', 65536);
    ASSERT_NE(boundary, std::string::npos);
    const auto lm = ARPALanguageModel::load(file(text));
    EXPECT_EQ(lm.unigrams.size(), static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        ASSERT_EQ(lm.unigrams.at("word" + std::to_string(k)), (Entry{-(static_cast<float>(k % 9) + 0.25f) * ln10, -0.5f * ln10}))
            << k;
    EXPECT_EQ(lm.bigrams.at("word1").at("word2").logProb, -0.125f * ln10);
    // No line feed at the very end: the last line still counts.
    const auto unterminated = ARPALanguageModel::load(file("\\1-grams:\n-1 last"));
    EXPECT_EQ(unterminated.unigrams.count("last"), 1u);
}

TEST_F(ARPA, UnreadableFilesFailClearly) {
    try {
        (void)ARPALanguageModel::load(tmp / "none.arpa");
        ADD_FAILURE();
    } catch (const ARPAError& e) {
        EXPECT_EQ(e.what(), "Cannot open ARPA file: " + (tmp / "none.arpa").string());
    }
    // A folder, or a file whose reads fail, opens but is no model: the load fails naming it.
    fs::create_directory(tmp / "folder");
    for (const fs::path& path : {tmp / "folder", fs::path("/proc/self/mem")}) {
        try {
            const auto lm = ARPALanguageModel::load(path);
            ADD_FAILURE() << path << " gave a model of " << lm.unigrams.size() << " unigrams";
        } catch (const ARPAError& e) {
            EXPECT_EQ(e.what(), "Cannot open ARPA file: " + path.string());
        }
    }
    // A line that is not UTF-8 fails the load instead of giving a model cut short.
    const auto latin1 = file("\\1-grams:\n-1 the\n-1 caf\xe9\n-1 dog\n");
    try {
        const auto lm = ARPALanguageModel::load(latin1);
        ADD_FAILURE() << "a model of " << lm.unigrams.size() << " unigrams";
    } catch (const ARPAError& e) {
        EXPECT_EQ(e.what(), "ARPA file is not UTF-8 text at line 3: " + latin1.string());
    }
}

}  // namespace
}  // namespace ostrel
