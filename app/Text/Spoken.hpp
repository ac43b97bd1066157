#pragma once

#include <string>
#include <unordered_set>

namespace wendlow {

// Spoken web and e-mail addresses ("example dot com", "anna at example dot com",
// "example dot com slash pricing") written as addresses, and stops the recogniser put
// inside a domain name ("example. com").
struct Spoken {
    Spoken() = delete;

    static std::string joinSpoken(const std::string& text);
    static std::string joinStops(const std::string& text);

    static const std::unordered_set<std::string>& clearTLDs();
    static const std::unordered_set<std::string>& wordTLDs();
    static const std::unordered_set<std::string>& all();
    // Every ending, longest first, joined with "|".
    static const std::string& tldAlt();
};

}  // namespace wendlow
