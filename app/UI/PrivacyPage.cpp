#include "app/UI/PrivacyPage.hpp"

#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Brand.hpp"

#include <cstdio>

namespace wendlow::PrivacyPage {

namespace fs = std::filesystem;

std::string headline() { return "Nothing leaves your computer."; }

std::string intro(const std::string& appName) {
    return appName +
           " has no account, no analytics, no crash reporting and no telemetry of any kind. It does not know you "
           "exist.";
}

std::vector<Row> howItWorks(bool keepRecordings, const std::string& domain,
                            const std::optional<std::string>& sourceURL, const std::string& dataFolder,
                            bool languageModel) {
    std::vector<Row> rows;
    rows.push_back({"mic", keepRecordings
                               ? "Audio is captured only while you hold the key. Because “Offer the audio after each "
                                 "dictation” is on, each dictation is also saved as an audio file on this computer. Turn "
                                 "it off in Settings and nothing is written."
                               : "Audio is captured only while you hold the key, and is discarded the moment it's "
                                 "transcribed. It is never written to disk."});
    rows.push_back({"cpu", "Speech recognition runs on the processor on this computer. No audio is ever sent anywhere."});
    rows.push_back({"sparkles", languageModel
                                    ? "Smart cleanup uses the on-device language model. Text stays on this computer."
                                    : "Smart cleanup needs an on-device language model, and this computer has none: "
                                      "cleanup uses the built-in rules. Text stays on this computer."});
    rows.push_back({"network", "Two network calls, and nothing about you rides along with either: the one-time speech "
                               "model download, and a once-a-day check of " +
                                   domain +
                                   " for a newer version (Settings › About switches it off). What you say is never "
                                   "sent."});
    rows.push_back({"internaldrive", "History is a small database and your dictionary a text file, both on this computer, "
                                     "both yours to open, back up or delete."});
    rows.push_back({"text.book.closed",
                    "Word packs are text files inside the app, built from Homebrew, PyPI and Wikidata (CC0) plus our "
                    "own lists. Nothing is fetched; a list you import stays in the app's data folder, " +
                        dataFolder + "."});
    // The source row is shown only where a public source location is configured.
    if (sourceURL.has_value() && !sourceURL.value().empty())
        rows.push_back({"chevron.left.forwardslash.chevron.right",
                        "Don't take our word for it: the source code is public at " + sourceURL.value() + "."});
    return rows;
}

std::string websiteDomain() { return websiteDomain(Brand::website()); }

std::string websiteDomain(const std::optional<std::string>& site) {
    if (!site.has_value() || site.value().empty()) return "wendlow.app";
    std::string host = site.value();
    if (auto p = host.find("://"); p != std::string::npos) host = host.substr(p + 3);
    if (auto p = host.find_first_of("/?#"); p != std::string::npos) host = host.substr(0, p);
    return host.empty() ? "wendlow.app" : host;
}

std::string abbreviatingHome(const std::string& path, const std::string& home) {
    if (home.empty()) return path;
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        auto hit = path.find(home, pos);
        if (hit == std::string::npos) break;
        out += path.substr(pos, hit - pos);
        out += "~";
        pos = hit + home.size();
    }
    return out + path.substr(pos);
}

std::string byteCountText(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    char buf[64];
    if (bytes < 1'000'000) {
        std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(bytes) / 1e3);
        return buf;
    }
    const char* unit = "MB";
    double v = static_cast<double>(bytes) / 1e6;
    int decimals = 1;
    if (bytes >= 1'000'000'000) {
        unit = "GB";
        v = static_cast<double>(bytes) / 1e9;
        decimals = 2;
    }
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
        const bool dot = s.back() == '.';
        s.pop_back();
        if (dot) break;
    }
    return s + " " + unit;
}

std::string historyCountText(std::int64_t n) { return std::to_string(n) + " dictations"; }
std::string termsCountText(std::int64_t n) { return std::to_string(n) + " terms"; }

std::string wipeTitle(const std::string& appName) { return "Delete all " + appName + " data on this computer?"; }

void deleteEverything(const WipeTargets& t) {
    t.history.clear();
    t.dictionary.clear();
    if (t.resetPrefs) t.resetPrefs();
    t.recordings.cleanDragLinks();
    std::error_code ec;
    if (!t.logFolder.empty()) fs::remove_all(t.logFolder, ec);  // a missing folder is fine
}

void deleteRecordings(RecordingStore& recordings) {
    recordings.deleteAll();
    recordings.cleanDragLinks();
}

RevealPlan revealPlan(const std::vector<fs::path>& candidates, const fs::path& folder) {
    RevealPlan plan;
    std::error_code ec;
    for (const auto& c : candidates)
        if (fs::exists(c, ec)) plan.select.push_back(c);
    if (plan.select.empty()) plan.open = folder;
    return plan;
}

}  // namespace wendlow::PrivacyPage
