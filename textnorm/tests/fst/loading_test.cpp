#include "fst/Languages.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace lexnorm::fst {
namespace {

TEST(FstLoading, ConcurrentFirstUsesUnpackOnce) {
    const LazyGrammar g{"en_verbalize.fst"};
    EXPECT_FALSE(g.loaded());
    std::atomic<bool> go{false};
    std::vector<const Grammar*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < seen.size(); ++k) {
        threads.emplace_back([&, k] {
            while (!go.load()) std::this_thread::yield();
            seen[k] = &g.get();
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(g.loads(), 1);
    for (const Grammar* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_GT(seen[0]->states.size(), 0u);
}

// Each case runs in a fresh process so that no grammar is loaded yet.
TEST(FstLoadingDeathTest, FirstCallLoadsThatLanguageOnly) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            bool ok = !en::CLASSIFY.loaded() && !en::VERBALIZE.loaded() && !en::POST.loaded();
            ok = ok && normalizeFor("de", "5") == "fünf";
            ok = ok && de::CLASSIFY.loads() == 1 && de::VERBALIZE.loads() == 1;
            ok = ok && !en::CLASSIFY.loaded() && !fr::CLASSIFY.loaded();  // nothing of another language
            ok = ok && normalizeFor("de", "6") == "sechs" && de::CLASSIFY.loads() == 1;
            // A text the classify grammar rejects still loads all three.
            ok = ok && normalizeFor("en", "") == "";
            ok = ok && en::CLASSIFY.loads() == 1 && en::VERBALIZE.loads() == 1 && en::POST.loads() == 1;
            normalizeFor("en", "12");
            ok = ok && en::CLASSIFY.loads() == 1;  // a later call loads nothing
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FstLoadingDeathTest, ConcurrentFirstCallsInTwoLanguages) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            std::atomic<bool> go{false};
            std::vector<std::string> out(8);
            std::vector<std::thread> threads;
            for (size_t k = 0; k < out.size(); ++k) {
                threads.emplace_back([&, k] {
                    while (!go.load()) std::this_thread::yield();
                    out[k] = k % 2 ? *normalizeFor("de", "Ich habe 12 Äpfel.") : *normalizeFor("en", "I have 12 apples.");
                });
            }
            go = true;
            for (std::thread& t : threads) t.join();
            bool ok = en::CLASSIFY.loads() == 1 && de::CLASSIFY.loads() == 1 && de::VERBALIZE.loads() == 1;
            for (size_t k = 0; k < out.size(); ++k) {
                ok = ok && out[k] == (k % 2 ? "Ich habe zwölf Äpfel." : "I have twelve apples.");
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FstLoadingDeathTest, ConcurrentFirstCallsForALanguage) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            std::atomic<bool> go{false};
            std::vector<std::string> out(6);
            std::vector<std::thread> threads;
            for (size_t k = 0; k < out.size(); ++k) {
                threads.emplace_back([&, k] {
                    while (!go.load()) std::this_thread::yield();
                    out[k] = *normalizeFor("en", "I have 12 apples.");
                });
            }
            go = true;
            for (std::thread& t : threads) t.join();
            bool ok = en::CLASSIFY.loads() == 1 && en::VERBALIZE.loads() == 1 && en::POST.loads() == 1;
            for (const std::string& s : out) ok = ok && s == "I have twelve apples.";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lexnorm::fst
