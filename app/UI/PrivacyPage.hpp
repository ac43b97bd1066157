#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wendlow {

class HistoryStore;
class DictionaryStore;
class RecordingStore;

// The texts and actions of the Privacy page, without any widget.
namespace PrivacyPage {

struct Row {
    std::string symbol;
    std::string text;
};

std::string headline();  // "Nothing leaves your computer."
std::string intro(const std::string& appName);
// The "How it works" rows; the first depends on "keepRecordings". The last (the source
// code) is present only with a source location. `dataFolder` is where the application keeps
// its files (an imported word list among them). `languageModel`: this computer has an
// on-device language model for smart cleanup (the row says so when it has none).
std::vector<Row> howItWorks(bool keepRecordings, const std::string& domain,
                            const std::optional<std::string>& sourceURL, const std::string& dataFolder,
                            bool languageModel = true);
// The host of the application's web site ("wendlow.app" when none is configured).
std::string websiteDomain();
// The host of `site` ("https://example.org/app?x" gives "example.org"), "wendlow.app" without one.
std::string websiteDomain(const std::optional<std::string>& site);

// `path` with every occurrence of `home` replaced by "~".
std::string abbreviatingHome(const std::string& path, const std::string& home);
// Decimal file-size text: "1 byte", "999 bytes", "30 KB", "2.4 MB", "1.25 GB".
std::string byteCountText(std::int64_t bytes);
std::string historyCountText(std::int64_t n);  // "12 dictations"
std::string termsCountText(std::int64_t n);    // "3 terms"

std::string wipeTitle(const std::string& appName);
inline constexpr const char* wipeMessage =
    "History, dictionary, recordings, settings and logs are removed. The downloaded speech model stays.";

// What "Delete Everything" clears.
struct WipeTargets {
    HistoryStore& history;
    DictionaryStore& dictionary;
    RecordingStore& recordings;
    std::filesystem::path logFolder;     // removed with everything in it
    std::function<void()> resetPrefs;    // every stored preference removed, defaults registered again
};
// History (recordings first), dictionary, preferences, drag links, then the log folder;
// each step runs whatever the previous one did. The support folder, its (now empty)
// database and dictionary files, imported word packs and the speech model stay.
void deleteEverything(const WipeTargets& t);
// "Delete Recordings…": every recording and every drag link; the history stays.
void deleteRecordings(RecordingStore& recordings);

// The files "Show in Files" selects: those of `candidates` that exist, in order; when
// none exists, `folder` itself (to be opened rather than selected).
struct RevealPlan {
    std::vector<std::filesystem::path> select;
    std::filesystem::path open;  // empty when `select` is used
};
RevealPlan revealPlan(const std::vector<std::filesystem::path>& candidates, const std::filesystem::path& folder);

}  // namespace PrivacyPage
}  // namespace wendlow
