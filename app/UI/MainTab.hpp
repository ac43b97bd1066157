#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace wendlow {

// The five pages of the main window, in sidebar order. Posted as the object of
// "wendlow.showTab" to switch an open window to a page.
enum class MainTab { history, dictionary, style, settings, privacy };

inline constexpr std::array<MainTab, 5> allMainTabs{MainTab::history, MainTab::dictionary, MainTab::style,
                                                    MainTab::settings, MainTab::privacy};

// "history", "dictionary", ...: the case name.
std::string rawValue(MainTab t);
// Exact, case-sensitive; "Summary" or "Privacy" give none.
std::optional<MainTab> mainTabFromRawValue(std::string_view raw);
// "Summary", "Dictionary", "Style", "Settings", "Privacy".
std::string title(MainTab t);
// The system symbol name ("chart.bar.xaxis", ...).
std::string symbol(MainTab t);

}  // namespace wendlow
