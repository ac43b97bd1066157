#include "app/UI/StatusMenu.hpp"

#include "app/HUD/TypeOn.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>

namespace wendlow {

std::string StatusMenu::statusLine(const StatusMenuInputs& in) {
    if (in.warm.phase == WarmProgress::Phase::ready)
        return in.paused ? "Paused" : "Hold " + in.triggerLabel + " to dictate";
    if (in.warmError) return *in.warmError;
    switch (in.warm.phase) {
    case WarmProgress::Phase::checking: return "Checking…";
    case WarmProgress::Phase::downloading: return "Downloading model…";
    case WarmProgress::Phase::compiling: return "Warming up, once…";
    case WarmProgress::Phase::loading: return "Loading…";
    case WarmProgress::Phase::ready: break;
    }
    return "";
}

std::string StatusMenu::age(Date then, Date now) {
    const double secs = std::chrono::duration<double>(now - then).count();
    if (secs < 60) return "now";
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter fmt(icu::Locale("en", "US"), nullptr, UDAT_STYLE_SHORT,
                                       UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return "";
    double value;
    URelativeDateTimeUnit unit;
    if (secs < 3600) value = std::floor(secs / 60), unit = UDAT_REL_UNIT_MINUTE;
    else if (secs < 86400) value = std::floor(secs / 3600), unit = UDAT_REL_UNIT_HOUR;
    else if (secs < 7 * 86400) value = std::floor(secs / 86400), unit = UDAT_REL_UNIT_DAY;
    else if (secs < 30 * 86400) value = std::floor(secs / (7 * 86400)), unit = UDAT_REL_UNIT_WEEK;
    else if (secs < 365 * 86400) value = std::floor(secs / (30 * 86400)), unit = UDAT_REL_UNIT_MONTH;
    else value = std::floor(secs / (365 * 86400)), unit = UDAT_REL_UNIT_YEAR;
    icu::UnicodeString out;
    fmt.formatNumeric(-value, unit, out, status);
    if (U_FAILURE(status)) return "";
    std::string s;
    out.toUTF8String(s);
    return s;
}

std::string StatusMenu::recentTitle(const Dictation& d, Date now) {
    std::string line = d.text;
    for (auto& c : line)
        if (c == '\n') c = ' ';
    const auto chars = graphemes(line);
    if (chars.size() > 56) {
        std::string cut;
        for (std::size_t i = 0; i < 56; ++i) cut += chars[i];
        const auto first = cut.find_first_not_of(" \t");
        const auto last = cut.find_last_not_of(" \t");
        cut = first == std::string::npos ? "" : cut.substr(first, last - first + 1);
        line = cut + "…";
    }
    return line + "  ·  " + age(d.date, now);
}

std::vector<MenuEntry> StatusMenu::build(const StatusMenuInputs& in, const StatusActions& a) {
    auto call = [](auto fn) { return [fn] { if (fn) fn(); }; };
    std::vector<MenuEntry> m;
    const MenuEntry separator{MenuEntry::Kind::separator, "", true, "", nullptr, {}};
    if (in.accessibilityMissing) {
        auto open = a.openLink;
        m.push_back({MenuEntry::Kind::item, "Accessibility permission missing — fix…", true, "",
                     [open] { if (open) open(accessibilityLink); }, {}});
    } else {
        m.push_back({MenuEntry::Kind::item, statusLine(in), false, "", nullptr, {}});
    }
    m.push_back(separator);
    auto show = a.showMain;
    auto tab = [show](const char* name) { return [show, name] { if (show) show(name); }; };
    m.push_back({MenuEntry::Kind::item, "Open " + in.brandName, true, "o", tab("history"), {}});
    m.push_back({MenuEntry::Kind::item, in.paused ? "Resume" : "Pause", true, "p", call(a.togglePause), {}});
    if (!in.recent.empty()) {
        m.push_back(separator);
        m.push_back({MenuEntry::Kind::item, "Recent · click to copy", false, "", nullptr, {}});
        auto copy = a.copy;
        for (std::size_t i = 0; i < in.recent.size() && i < 3; ++i) {
            const std::string text = in.recent[i].text;
            m.push_back({MenuEntry::Kind::item, recentTitle(in.recent[i], in.now), true, "",
                         [copy, text] { if (copy) copy(text); }, {}});
        }
    }
    m.push_back(separator);
    m.push_back({MenuEntry::Kind::item, "Dictionary…", true, "", tab("dictionary"), {}});
    m.push_back({MenuEntry::Kind::item, "Settings…", true, ",", tab("settings"), {}});
    MenuEntry help{MenuEntry::Kind::submenu, "Help", true, "", nullptr, {}};
    help.submenu.push_back({MenuEntry::Kind::item, "Check for Updates…", in.updaterConfigured, "", call(a.checkForUpdates), {}});
    help.submenu.push_back({MenuEntry::Kind::item, "What You Can Say…", true, "", call(a.showCheatsheet), {}});
    help.submenu.push_back({MenuEntry::Kind::item, "Copy Diagnostics", true, "", call(a.copyDiagnostics), {}});
    m.push_back(std::move(help));
    m.push_back(separator);
    m.push_back({MenuEntry::Kind::item, "Quit " + in.brandName, true, "q", call(a.quit), {}});
    return m;
}

}  // namespace wendlow
