#include "app/HUD/TypeOn.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace wendlow {

std::vector<std::string> graphemes(const std::string& utf8) {
    std::vector<std::string> out;
    if (utf8.empty()) return out;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        out.push_back(utf8);
        return out;
    }
    it->setText(text);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        text.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

std::size_t graphemeCount(const std::string& utf8) { return graphemes(utf8).size(); }

double TypeOn::step(std::size_t n) { return std::min(0.4 / static_cast<double>(std::max<std::size_t>(n, 1)), 0.012); }

TypeOn::Frame TypeOn::frame(double elapsed) const {
    const auto chars = graphemes(text);
    const std::size_t n = chars.size();
    elapsed = std::max(elapsed, 0.0);
    const double s = step(n);
    // A tiny allowance keeps an exact multiple of the step from losing a character to rounding.
    const double steps = std::floor(elapsed / s + 1e-9);
    const std::size_t shown = static_cast<std::size_t>(std::clamp(steps, 0.0, static_cast<double>(n)));
    Frame f;
    f.shown = shown;
    f.done = shown >= n;
    for (std::size_t i = 0; i < shown; ++i) f.prefix += chars[i];
    return f;
}

double TypeOn::duration() const {
    const std::size_t n = graphemeCount(text);
    return static_cast<double>(n) * step(n);
}

const Animation TypeOn::checkSpring{Animation::Kind::spring, 0.3, 0.55};

TypeOn::CheckMark TypeOn::checkMark(double elapsed) const {
    // The spring starts when the last character comes (and not at all before).
    const double p = checkSpring.progress(elapsed - duration());
    return {hiddenScale + (1 - hiddenScale) * p, std::clamp(p, 0.0, 1.0)};
}

std::string elapsedText(double seconds) {
    const long whole = std::max(0L, static_cast<long>(std::floor(seconds)));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", whole / 60, whole % 60);
    return buf;
}

}  // namespace wendlow
