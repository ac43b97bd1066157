#include "lexnorm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Freer {
    void operator()(char* s) const { lexnorm_free_string(s); }
};
using Owned = std::unique_ptr<char, Freer>;

}  // namespace

TEST(TnApi, ReturnsNewStrings) {
    Owned one(lexnorm_tn_normalize("$5"));
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one.get(), "five dollars");
    Owned sent(lexnorm_tn_normalize_sentence("I have 3 cats."));
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent.get(), "I have three cats.");
}

TEST(TnApi, EmptyInputGivesEmptyString) {
    for (const char* in : {"", "   ", "\t\n"}) {
        Owned a(lexnorm_tn_normalize(in));
        Owned b(lexnorm_tn_normalize_sentence(in));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(a.get(), "");
        EXPECT_STREQ(b.get(), "");
    }
}

TEST(TnApi, BadInputGivesNull) {
    EXPECT_EQ(lexnorm_tn_normalize(nullptr), nullptr);
    EXPECT_EQ(lexnorm_tn_normalize_sentence(nullptr), nullptr);
    const char* invalid[] = {
        "\xFF", "abc \xFF def", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "$5 \x80",
        // a continuation byte where a four-byte character would start
        "\x81\x80\x80\x80",
        // overlong forms, surrogates, values past U+10FFFF and cut sequences at each length's edge
        "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF5\x80\x80\x80",
        "\xE2\x82", "\xF0\x9F\x98", "a\xC3", "\xE2\x28\xA1", "\xF0\x9F\x98\x28",
    };
    for (const char* in : invalid) {
        EXPECT_EQ(lexnorm_tn_normalize(in), nullptr) << in;
        EXPECT_EQ(lexnorm_tn_normalize_sentence(in), nullptr) << in;
    }
}

TEST(TnApi, EveryWellFormedLengthPassesThrough) {
    // the first and last character of each encoded length, and those beside the surrogates
    const char* valid[] = {
        "a\xC2\x80z", "a\xDF\xBFz", "a\xE0\xA0\x80z", "a\xED\x9F\xBFz", "a\xEE\x80\x80z", "a\xEF\xBF\xBFz",
        "a\xF0\x90\x80\x80z", "a\xF4\x8F\xBF\xBFz",
    };
    for (const char* in : valid) {
        Owned out(lexnorm_tn_normalize_sentence(in));
        ASSERT_NE(out, nullptr) << in;
        EXPECT_STREQ(out.get(), in);
        Owned one(lexnorm_tn_normalize(in));
        ASSERT_NE(one, nullptr) << in;
        EXPECT_STREQ(one.get(), in);
    }
}

TEST(TnApi, CharactersEndingInAWhiteSpaceByteAreKeptWhole) {
    // U+1F605 ends in the byte 0x85 and U+1F320 and U+20A0 in 0xA0, the values of NEL and NBSP:
    // a character is read whole, never its last byte alone, at either end and inside a word
    const std::pair<const char*, const char*> cases[] = {  // the text and its sentence reading
        {"I am \U0001F605", "I am \U0001F605"}, {"\U0001F605", "\U0001F605"}, {"\U0001F320 5", "\U0001F320 five"},
        {"5 \u20A0", "five \u20A0"}, {"a\U0001F605b c", "a\U0001F605b c"}, {"\U0001F605 \U0001F320", "\U0001F605 \U0001F320"},
    };
    for (const auto& [in, spoken] : cases) {
        Owned out(lexnorm_tn_normalize_sentence(in));
        ASSERT_NE(out, nullptr) << in;
        EXPECT_STREQ(out.get(), spoken) << in;
        Owned one(lexnorm_tn_normalize(in));
        ASSERT_NE(one, nullptr) << in;
        EXPECT_STREQ(one.get(), in) << in;
    }
}

TEST(TnApi, NonAsciiTextPassesThrough) {
    const char* in = "Caf\u00E9 na\u00EFve \u65E5\u672C \U0001F600 r\u00E9sum\u00E9.";
    Owned out(lexnorm_tn_normalize_sentence(in));
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out.get(), in);
}

TEST(TnApi, ManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &ok] {
            for (int i = 0; i < 50; ++i) {
                Owned out(lexnorm_tn_normalize_sentence("Pay $20/hr from 9:00 am, 5 km from 123 Main St."));
                if (out && std::string(out.get()) ==
                               "Pay twenty dollars per hour from nine AM, five kilometers from one twenty three Main Street.")
                    ++ok[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int v : ok) EXPECT_EQ(v, 50);
}
