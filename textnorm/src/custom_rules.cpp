#include "custom_rules.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "common/text.hpp"

namespace lexnorm::custom_rules {

namespace {

struct Store {
    std::shared_mutex lock;
    std::vector<std::pair<std::string, std::string>> rules;  // (key, written), in first-added order
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

void add_rule(std::string_view spoken, std::string_view written) {
    std::string key = text::lower(spoken);
    Store& s = store();
    std::unique_lock guard(s.lock);
    for (auto& rule : s.rules) {
        if (rule.first == key) {
            rule.second.assign(written);
            return;
        }
    }
    s.rules.emplace_back(std::move(key), std::string(written));
}

bool remove_rule(std::string_view spoken) {
    const std::string key = text::lower(spoken);
    Store& s = store();
    std::unique_lock guard(s.lock);
    auto before = s.rules.size();
    std::erase_if(s.rules, [&](const auto& rule) { return rule.first == key; });
    return s.rules.size() < before;
}

void clear_rules() {
    Store& s = store();
    std::unique_lock guard(s.lock);
    s.rules.clear();
}

std::size_t rule_count() {
    Store& s = store();
    std::shared_lock guard(s.lock);
    return s.rules.size();
}

std::optional<std::string> parse(std::string_view t) {
    const std::string lowered = text::lower(t);
    const std::string_view key = text::trim(lowered);
    Store& s = store();
    std::shared_lock guard(s.lock);
    for (const auto& rule : s.rules)
        if (rule.first == key) return rule.second;
    return std::nullopt;
}

}  // namespace lexnorm::custom_rules
