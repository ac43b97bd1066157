#include "app/Text/Spoken.hpp"

#include "TextFixture.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

class SpokenAddresses : public ::testing::Test {
protected:
    void SetUp() override { test::useFixtureWords(); }
};

TEST_F(SpokenAddresses, Tables) {
    EXPECT_EQ(Spoken::all().size(), 82u);
    EXPECT_EQ(Spoken::tldAlt().substr(0, 6), "online");
}

TEST_F(SpokenAddresses, Domains) {
    const Case cases[] = {
        {"visit example dot com today", "visit example.com today"},
        {"the bbc dot co dot uk site", "the bbc.co.uk site"},
        {"Example dot COM", "Example.COM"},
        {"www dot example dot com", "www dot example.com"},
        {"I want to go dot to the store", "I want to go dot to the store"},
        {"the site is go dot to.", "the site is go.to."},
        {"the site is go dot to!", "the site is go.to!"},
        {"go dot to; then", "go.to; then"},
        {"(go dot to)", "(go.to)"},
        {"my blog dot me", "my blog.me"},
        {"zentrix dot to the rescue", "zentrix.to the rescue"},
        {"nothing to see here", "nothing to see here"},
    };
    for (const auto& c : cases) EXPECT_EQ(Spoken::joinSpoken(c.input), c.expected) << c.input;
}

TEST_F(SpokenAddresses, AnEllipsisStaysWhole) {
    // Only a doubled stop becomes one; a run of three is an ellipsis and is kept.
    EXPECT_EQ(Spoken::joinSpoken("Wait..."), "Wait...");
    EXPECT_EQ(Spoken::joinSpoken("odd.. stop"), "odd. stop");
}

TEST_F(SpokenAddresses, Emails) {
    const Case cases[] = {
        {"email anna at example dot com", "email anna@example.com"},
        {"j.smith at example.com", "j.smith@example.com"},
        {"anna at example.com", "anna at example.com"},
        {"look at example.com", "look at example.com"},
        {"write to zentrix at example dot io please", "write to zentrix@example.io please"},
        {"ask bob7 at mail.example.org", "ask bob7@mail.example.org"},
        // An underscore makes an address of a local part that is otherwise an English word.
        {"ask anna_ at example.com", "ask anna_@example.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(Spoken::joinSpoken(c.input), c.expected) << c.input;
}

// A digit anywhere in the local part makes an address of it, the first character too, even
// where the word list holds the local part ("2nd" in a list of abbreviations).
TEST_F(SpokenAddresses, ADigitOpeningTheLocalPartMakesAnAddress) {
    English::use(English::WordList::of({"2nd", "ask", "example"}));
    EXPECT_EQ(Spoken::joinSpoken("ask 2nd at example.com"), "ask 2nd@example.com");
    EXPECT_EQ(Spoken::joinSpoken("2nd at example dot com"), "2nd@example.com");
}

TEST_F(SpokenAddresses, Paths) {
    EXPECT_EQ(Spoken::joinSpoken("example.com slash docs"), "example.com/docs");
    EXPECT_EQ(Spoken::joinSpoken("example dot com slash pricing"), "example.com/pricing");
    EXPECT_EQ(Spoken::joinSpoken("example.com slash docs slash api"), "example.com/docs slash api");
}

TEST_F(SpokenAddresses, Stops) {
    const Case cases[] = {
        {"Visit example. com for more", "Visit example.com for more"},
        {"Visit example. Com", "Visit example.com"},
        {"That is it. So we go", "That is it. So we go"},
        {"Do it. Now.", "Do it. Now."},
        {"Find us at example. Today.", "Find us at example.today."},
        {"I saw it. IT fixed it", "I saw it. IT fixed it"},
        {"example. com's", "example. com's"},
        {"see example. com, then", "see example. com, then"},
        {"see example. com: then", "see example. com: then"},
        {"(see example. Today)", "(see example.today)"},
        {"mail anna. smith@example.com", "mail anna. smith@example.com"},
        {"It works. Then we go", "It works. Then we go"},
        {"see example. io", "see example.io"},
        {"see example. Io Then", "see example. Io Then"},
        // A lower-case word ending after an ordinary word is the next sentence unless it ends one.
        {"that is done. so we go", "that is done. so we go"},
        {"is it ready. is it", "is it ready. is it"},
        {"read my blog. me", "read my blog.me"},
        {"try zentrix. to go", "try zentrix.to go"},
        // A full stop followed by an ordinary word ends a sentence: a capitalised ending
        // that more words follow opens the next one, and a number never starts a domain.
        {"I met Bob. Co founders came too", "I met Bob. Co founders came too"},
        {"see you at 3. me too", "see you at 3. me too"},
        {"see you at 9. me too", "see you at 9. me too"},
        {"we met at 10. Co is next", "we met at 10. Co is next"},
        {"see example. Co.", "see example.co."},
        // The follow is read after the spaces: a capital there opens the next sentence, and a
        // mark there ends this one.
        {"see example. io Then we go", "see example. io Then we go"},
        {"Find us at example. Today !", "Find us at example.today !"},
    };
    for (const auto& c : cases) EXPECT_EQ(Spoken::joinStops(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace wendlow
