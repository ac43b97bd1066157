#include "app/UI/MainTab.hpp"

namespace wendlow {

std::string rawValue(MainTab t) {
    switch (t) {
    case MainTab::history: return "history";
    case MainTab::dictionary: return "dictionary";
    case MainTab::style: return "style";
    case MainTab::settings: return "settings";
    case MainTab::privacy: return "privacy";
    }
    return "history";
}

std::optional<MainTab> mainTabFromRawValue(std::string_view raw) {
    for (MainTab t : allMainTabs)
        if (rawValue(t) == raw) return t;
    return std::nullopt;
}

std::string title(MainTab t) {
    switch (t) {
    case MainTab::history: return "Summary";
    case MainTab::dictionary: return "Dictionary";
    case MainTab::style: return "Style";
    case MainTab::settings: return "Settings";
    case MainTab::privacy: return "Privacy";
    }
    return "Summary";
}

std::string symbol(MainTab t) {
    switch (t) {
    case MainTab::history: return "chart.bar.xaxis";
    case MainTab::dictionary: return "character.book.closed";
    case MainTab::style: return "textformat";
    case MainTab::settings: return "gearshape";
    case MainTab::privacy: return "lock.shield";
    }
    return "chart.bar.xaxis";
}

}  // namespace wendlow
