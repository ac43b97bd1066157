// Rules changing while sentences are normalised on other threads. Built a second
// time with ThreadSanitizer (target lexnorm_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lexnorm.h"

TEST(CustomRulesConcurrency, ReadersSeeEachRuleBeforeOrAfterEveryChange) {
    lexnorm_clear_rules();
    constexpr int kWriters = 2, kReaders = 2, kRounds = 150;
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([w, &bad] {
            for (int k = 0; k < kRounds; ++k) {
                std::string key = "term " + std::to_string(w) + " " + std::to_string(k % 7);
                lexnorm_add_rule(key.c_str(), "X");
                lexnorm_add_rule("shared term", w == 0 ? "Zero" : "One");
                if (k % 3 == 0) lexnorm_remove_rule(key.c_str());
                if (k % 50 == 49) lexnorm_clear_rules();
                if (lexnorm_rule_count() > 20u) bad = true;
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&bad] {
            for (int k = 0; k < kRounds; ++k) {
                char* out = lexnorm_normalize_sentence("say shared term then twenty one");
                if (out == nullptr) {
                    bad = true;
                    continue;
                }
                std::string s(out);
                lexnorm_free_string(out);
                if (s != "say Zero then 21" && s != "say One then 21" && s != "say shared term then 21") bad = true;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(bad.load());
    lexnorm_clear_rules();
}
