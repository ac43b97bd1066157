#pragma once

#include "app/Store/Dictation.hpp"
#include "app/Store/HistoryDB.hpp"
#include "app/Store/HistoryStore.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"

#include <functional>
#include <memory>
#include <optional>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace wendlow {

// The texts and derived values of the Summary page, without any widget.
namespace HistoryPage {

struct Day {
    std::string label;  // "Today", "Yesterday" or "Monday, March 4"
    std::vector<Dictation> dictations;
};

// The entries (newest first) grouped by local calendar day, newest day first; each day
// keeps the given order.
std::vector<Day> grouped(const std::vector<Dictation>& entries, Date now = std::chrono::system_clock::now());
// The label of the local day that holds `day`, seen from `now`.
std::string dayLabel(Date day, Date now);
// The full weekday, day of month and full month name in the user's locale, no year.
std::string longDayText(Date d);
// Short time of day in the user's locale ("3:41 PM").
std::string shortTimeText(Date d);

// The load-more button's text. While a search is active the range's total says nothing
// about the matches, so the button then offers the next page only.
std::string remainingLabel(const std::string& query, std::int64_t rangeCount, std::size_t loaded);

// The empty-range placeholder's title ("Nothing in the last 7 days", "Nothing today").
std::string emptyRangeTitle(HistoryStore::Range r);
inline constexpr const char* emptyRangeHint = "Pick a wider range above.";
// "No results for “query”".
std::string noResultsTitle(const std::string& query);
inline constexpr const char* noResultsHint = "Check the spelling or try a new search.";
inline constexpr const char* emptyTitle = "No dictations yet";
// Shown instead of the list while the history cannot be read.
inline constexpr const char* unavailableTitle = "History unavailable";
inline std::string unavailableHint(const std::string& why) {
    return "Wendlow cannot read your history just now (" + why + "). New dictations are kept and saved once it can.";
}
// "Hold 🌐 anywhere, say something, and it'll show up here."
std::string emptyHint(const std::string& trigger);

// The custom shortcut's text when that trigger is chosen and a shortcut is stored, else 🌐.
std::string triggerText();

// The clear-history dialog.
std::string clearTitle(std::int64_t allCount);
std::string clearMessage(const std::string& appName);

// The Copy command: the texts of the selected loaded entries, in list order, one a line.
std::string copiedText(const std::vector<Dictation>& entries, const std::set<platform::Uuid>& selection);

// Everything the statistics block shows, from the store's figures and range.
struct StatsView {
    std::string figure;                // time saved in the range, durationLong
    std::string scope;                 // "this week" or "this week · 3h 12m all time"
    std::vector<std::string> lines;    // the sentence(s) under the figure
    struct Tile {
        std::string value, label;
        std::optional<std::string> detail;
    };
    std::vector<Tile> tiles;           // Words, Dictations, Time talking, Words / min
};
StatsView statsView(const HistoryDB::Stats& stats, HistoryStore::Range range, const std::string& trigger);

// The history row's facts.
std::string wordsText(std::int64_t words);  // "1 word", "2 words"
std::string latencyText(std::int64_t ms);   // "412 ms"

// The row that shows its copied state: set on copy, cleared 1.2 s later unless a later
// copy moved it to another row. The wait runs on `clock`; the clearing hops to `main`.
class CopiedFeedback {
public:
    static constexpr auto duration = std::chrono::milliseconds(1200);

    CopiedFeedback(platform::Clock& clock, platform::MainQueue& main, std::function<void()> changed = {});
    ~CopiedFeedback();
    CopiedFeedback(const CopiedFeedback&) = delete;
    CopiedFeedback& operator=(const CopiedFeedback&) = delete;

    void copied(const platform::Uuid& id);
    const std::optional<platform::Uuid>& id() const { return id_; }

private:
    platform::Clock& clock_;
    platform::MainQueue& main_;
    std::function<void()> changed_;
    std::optional<platform::Uuid> id_;
    platform::Timer timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace HistoryPage
}  // namespace wendlow
