// The library's warnings reach the command's user on standard error, once each; its info
// lines and its errors (which the command tells in its own words) do not.
#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <fstream>
#include <string>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runTool;
using ostrel::tool::testing::ToolRun;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::size_t lineCount(const std::string& text) { return occurrences(text, "\n"); }

TEST(LibraryWarnings, TheVocabularyLoadersWarningsShowOnStandardErrorOnceEach) {
    platform::ml::testing::TempFolder tmp;
    // A term of white space alone, one with an accent and one with digits.
    std::ofstream(tmp / "terms.json") << R"({"terms": [{"text": "\t"}, {"text": "Caf\u00e9"}, {"text": "R2D2"},)"
                                         R"( {"text": "grid"}]})";
    const std::string file = (tmp / "terms.json").string();
    // Standard error alone.
    const ToolRun err = runTool("vocab " + file, " 2>&1 >/dev/null");
    EXPECT_EQ(err.status, 0) << err.out;
    const char* const expected[] = {
        "[WARN] [Ostrel.CustomVocabulary] Term '\t': contains control characters\n",
        "[WARN] [Ostrel.CustomVocabulary] Term '\t' is empty after sanitization, skipping\n",
        "[WARN] [Ostrel.CustomVocabulary] Term 'Caf\u00e9': contains diacritics - consider adding ASCII alias\n",
        "[WARN] [Ostrel.CustomVocabulary] Term 'R2D2': contains numbers, contains unusual characters\n"};
    for (const char* line : expected) EXPECT_EQ(occurrences(err.out, line), 1u) << line << "\n" << err.out;
    EXPECT_EQ(lineCount(err.out), 4u) << "nothing but the four warnings:\n" << err.out;
    EXPECT_EQ(err.out.find("INFO"), std::string::npos) << err.out;
    // Standard output keeps the command's own answer alone.
    const ToolRun out = runTool("vocab " + file, " 2>/dev/null");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out.find("WARN"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("3 terms"), std::string::npos) << out.out;
}

TEST(LibraryWarnings, AnErrorTheCommandReportsIsToldOnceInItsOwnWords) {
    platform::ml::testing::TempFolder tmp;
    // A model folder the command refuses: the command's line, and no library error line beside it.
    fs::create_directories(tmp / "ctc");
    std::ofstream(tmp / "terms.txt") << "grid\n";
    const ToolRun r = runTool("vocab " + (tmp / "terms.txt").string() + " --ctc-model-dir " + (tmp / "ctc").string(),
                              " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.rfind("ostrel: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
}

}  // namespace
