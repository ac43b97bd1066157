// ARPA files that cannot be a model: refused with the line where that shows.
#include <gtest/gtest.h>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CTC/ARPALanguageModel.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

using platform::ml::testing::TempFolder;

const std::string kArpaHead = "\\data\\\nngram 1=2\nngram 2=1\n\n\\1-grams:\n";

TEST(ARPAMalformed, IsRefusedWithItsLineNumber) {
    TempFolder tmp;
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // after "ARPA file ", before ": <path>"
    };
    const std::vector<Case> cases{
        {"empty", "", "has no 1-grams"},
        {"only a header", "\\data\\\n\\1-grams:\n", "has no 1-grams"},
        // Declaring bigrams alone holds the file to no count of unigrams.
        {"only bigrams declared", "\\data\\\nngram 2=0\n\\1-grams:\n\\end\\\n", "has no 1-grams"},
        {"huge count", "\\data\\\nngram 1=999999999999999\n", "is malformed at line 2 (n-gram count out of range)"},
        {"count overflow", "\\data\\\nngram 1=99999999999999999999999\n", "is malformed at line 2 (n-gram count out of range)"},
        {"count not a number", "\\data\\\nngram 1=lots\n", "is malformed at line 2 (n-gram count out of range)"},
        {"no count", "\\data\\\nngram 1\n", "is malformed at line 2 (n-gram count out of range)"},
        {"negative count", "\\data\\\nngram 1=1\nngram 2=-1\n", "is malformed at line 3 (n-gram count out of range)"},
        // The order is the whole number before the "=": a header with more there declares nothing.
        {"order not a number", "\\data\\\nngram 1a=1\n", "is malformed at line 2 (n-gram count out of range)"},
        // 100,000,000 n-grams of one order is the most a file may declare.
        {"largest count", "\\data\\\nngram 1=100000000\n\\1-grams:\n-1 the\n",
         "is malformed at line 4 (the file ends after 1 of its 100000000 declared 1-grams)"},
        {"count past the largest", "\\data\\\nngram 1=100000001\n", "is malformed at line 2 (n-gram count out of range)"},
        {"nan", kArpaHead + "-1 the\nnan cat\n", "is malformed at line 7 (the log-probability is not a finite number)"},
        {"huge", kArpaHead + "1e308 the\n", "is malformed at line 6 (the log-probability is not a finite number)"},
        {"inf back-off", kArpaHead + "-1 the inf\n", "is malformed at line 6 (the back-off is not a finite number)"},
        {"bigram nan back-off", kArpaHead + "-1 the\n-1 cat\n\\2-grams:\n-1 the cat nan\n\\end\\\n",
         "is malformed at line 9 (the back-off is not a finite number)"},
        {"cut short", kArpaHead + "-1 the\n", "is malformed at line 6 (the file ends after 1 of its 2 declared 1-grams)"},
        {"bigrams cut short", kArpaHead + "-1 the\n-1 cat\n\\2-grams:\n\\end\\\n",
         "is malformed at line 9 (the file ends after 0 of its 1 declared 2-grams)"},
        {"no end", kArpaHead + "-1 the\n-1 cat\n\\2-grams:\n-1 the cat\n", "is malformed at line 9 (the file ends without \"\\end\\\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = tmp / "lm.arpa";
        testing::writeFile(path, c.text);
        try {
            const auto lm = ARPALanguageModel::load(path);
            ADD_FAILURE() << "accepted, " << lm.unigrams.size() << " unigrams";
        } catch (const ARPAError& e) {
            EXPECT_EQ(e.what(), "ARPA file " + c.message + ": " + path.string());
        }
    }
    // The whole declared file loads.
    testing::writeFile(tmp / "ok.arpa", kArpaHead + "-1 the\n-1 cat\n\\2-grams:\n-1 the cat\n\\end\\\n");
    EXPECT_EQ(ARPALanguageModel::load(tmp / "ok.arpa").unigrams.size(), 2u);
    // A count of 0 is a count: a unigram model may declare that it has no bigrams.
    testing::writeFile(tmp / "unigrams.arpa", "\\data\\\nngram 1=1\nngram 2=0\n\n\\1-grams:\n-1 the\n\n\\end\\\n");
    const auto unigrams = ARPALanguageModel::load(tmp / "unigrams.arpa");
    EXPECT_EQ(unigrams.unigrams.size(), 1u);
    EXPECT_TRUE(unigrams.bigrams.empty());
    // A file that declares only its unigrams is held to no bigram count.
    testing::writeFile(tmp / "only1.arpa", "\\data\\\nngram 1=1\n\n\\1-grams:\n-1 the\n\n\\end\\\n");
    EXPECT_EQ(ARPALanguageModel::load(tmp / "only1.arpa").unigrams.size(), 1u);
    // A model of higher orders loads its unigrams and bigrams; the counts of the orders it does not
    // keep (3, 19, 29) are not held against the file.
    testing::writeFile(tmp / "high.arpa", "\\data\\\nngram 1=2\nngram 2=1\nngram 3=1\nngram 19=5\nngram 29=4\n\n"
                                          "\\1-grams:\n-1 the\n-1 cat\n\\2-grams:\n-1 the cat\n"
                                          "\\3-grams:\n-1 the cat the\n\\end\\\n");
    const auto high = ARPALanguageModel::load(tmp / "high.arpa");
    EXPECT_EQ(high.unigrams.size(), 2u);
    EXPECT_EQ(high.bigrams.size(), 1u);
}

}  // namespace
}  // namespace ostrel
