#include "app/Text/English.hpp"

#include "TestEnvironment.hpp"
#include "TextFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace wendlow {
namespace {

TEST(English, WordChecksAgainstAFixtureList) {
    const auto list = English::WordList::of({"test", "city", "bake", "red", "bus", "email"});
    struct Case {
        const char* word;
        bool expected;
    };
    const Case cases[] = {
        {"Tested!", true},     // "ed" rule over "test", punctuation and case ignored
        {"...", true},         // nothing left: treated as a word
        {"zzzq", false},
        {"cities", true},      // "ies" -> "y"
        {"baking", true},      // "ing" -> "e"
        {"gonna", true},       // the spoken list
        {"emailing", true},    // "email" is in this list
        {"reds", true},
        {"bus", true},
        {"buses", true},
        {"bu", false},
    };
    for (const auto& c : cases) EXPECT_EQ(English::isWord(c.word, *list), c.expected) << c.word;
}

TEST(English, StemsComeFromTheSystemListOnlyAndKeepThreeCharacters) {
    const auto empty = English::WordList::of({});
    EXPECT_TRUE(English::isWord("gonna", *empty));
    EXPECT_FALSE(English::isWord("emailing", *empty));  // "email" is only in the spoken list
    const auto withBu = English::WordList::of({"bu"});
    EXPECT_FALSE(English::isWord("bus", *withBu));  // "s" would leave only two characters
    const auto withR = English::WordList::of({"r"});
    EXPECT_FALSE(English::isWord("red", *withR));
}

TEST(English, LoadsAListFileLowerCasedAndAnUnreadableOneAsEmpty) {
    test::TestEnvironment env;
    const auto file = env.root() / "words";
    std::ofstream(file) << "Apple\nbanana\n\nCherry's\n";
    const auto list = English::WordList::load(file);
    EXPECT_EQ(list->words.size(), 3u);
    EXPECT_TRUE(English::isWord("APPLES", *list));
    EXPECT_TRUE(English::isWord("cherry's", *list));
    EXPECT_TRUE(English::WordList::load(env.root() / "missing")->words.empty());
}

TEST(English, TheInstalledListServesTheSharedCheck) {
    test::useFixtureWords();
    EXPECT_TRUE(English::isWord("visual"));
    EXPECT_FALSE(English::isWord("kubernetis"));
}

}  // namespace
}  // namespace wendlow
