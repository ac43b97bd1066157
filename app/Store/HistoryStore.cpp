#include "app/Store/HistoryStore.hpp"

#include "app/Store/JSONFile.hpp"
#include "app/Support/Log.hpp"

#include <nlohmann/json.hpp>

#include <ctime>
#include <fstream>
#include <sstream>

namespace wendlow {

namespace fs = std::filesystem;

std::string HistoryStore::toString(Range r) {
    switch (r) {
        case Range::today: return "today";
        case Range::week: return "week";
        case Range::month: return "month";
        case Range::all: return "all";
    }
    return "all";
}

std::optional<HistoryStore::Range> HistoryStore::rangeFromString(const std::string& s) {
    for (Range r : {Range::today, Range::week, Range::month, Range::all})
        if (toString(r) == s) return r;
    return std::nullopt;
}

std::optional<Date> HistoryStore::since(Range r, Date now) {
    using namespace std::chrono;
    switch (r) {
        case Range::today: {
            const std::time_t t = system_clock::to_time_t(now);
            std::tm tm{};
            localtime_r(&t, &tm);
            tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
            tm.tm_isdst = -1;
            return system_clock::from_time_t(std::mktime(&tm));
        }
        case Range::week:
        case Range::month: {
            // Calendar days: the same wall-clock time that many days ago.
            const std::time_t t = system_clock::to_time_t(now);
            std::tm tm{};
            localtime_r(&t, &tm);
            tm.tm_mday -= r == Range::week ? 7 : 30;
            tm.tm_isdst = -1;
            const auto whole = system_clock::from_time_t(std::mktime(&tm));
            return whole + (now - system_clock::from_time_t(t));
        }
        case Range::all: return std::nullopt;
    }
    return std::nullopt;
}

HistoryStore::HistoryStore(const fs::path& supportFolder, RecordingStore& recordings)
    : support_(supportFolder), recordings_(recordings),
      db_(std::make_unique<HistoryDB>(supportFolder / "history.sqlite")) {
    migrateJSONIfNeeded();
    reload();
}

HistoryStore::~HistoryStore() { keepUnsaved(); }

void HistoryStore::keepUnsaved() {
    db_->flush();
    auto unsaved = db_->takeUnsaved();
    if (unsaved.empty()) return;
    // Appended to what an earlier run may have left there; the next start imports them all.
    const fs::path legacy = support_ / "history.json";
    nlohmann::json list = nlohmann::json::array();
    if (std::ifstream in{legacy, std::ios::binary}) {
        auto old = nlohmann::json::parse(in, nullptr, false);
        if (old.is_array()) {
            list = std::move(old);
        } else {
            // Not ours to drop: what cannot be read is kept beside the new file.
            const fs::path aside = legacy.string() + ".unreadable";
            std::error_code ec;
            fs::copy_file(legacy, aside, fs::copy_options::overwrite_existing, ec);
            Log::app.error("history: %s could not be read; kept a copy at %s", legacy.c_str(), aside.c_str());
        }
    }
    for (const auto& d : unsaved) list.push_back(d.toJSON());
    if (JSONFile::save(list, legacy))
        Log::app.error("history: %ld dictations kept in %s for the next start", static_cast<long>(unsaved.size()),
                       legacy.c_str());
    else
        Log::app.error("history: %ld dictations could not be kept in %s", static_cast<long>(unsaved.size()),
                       legacy.c_str());
}

void HistoryStore::showProblems() {
    if (auto aside = db_->takeMovedAside())
        notice.set("Your history file could not be read. It was moved to \u201c" + aside->filename().string() +
                   "\u201d in " + aside->parent_path().string() + " and a new history was started.");
    unavailable.set(db_->problem());
}

std::vector<Dictation> HistoryStore::withAudio(std::vector<Dictation> list) const {
    for (auto& d : list) d.audioURL = recordings_.url(d.id);
    return list;
}

void HistoryStore::reload() {
    auto page = db_->page(query(), since(range()), std::nullopt, std::nullopt, pageSize);
    const bool full = page.size() == static_cast<std::size_t>(pageSize);
    entries.set(withAudio(std::move(page)));
    hasMore.set(full);
    stats.set(db_->stats(since(range())));
    showProblems();
}

void HistoryStore::loadMore() {
    if (!hasMore.get() || entries.get().empty()) return;
    const Dictation& last = entries.get().back();
    auto page = db_->page(query(), since(range()), last.date, last.rowid, pageSize);
    const bool full = page.size() == static_cast<std::size_t>(pageSize);
    auto list = entries.get();
    for (auto& d : withAudio(std::move(page))) list.push_back(std::move(d));
    entries.set(std::move(list));
    hasMore.set(full);
}

void HistoryStore::add(Dictation d) {
    if (d.words == 0) d.words = Dictation::wordCount(d.text);
    db_->insert(d);
    d.audioURL = recordings_.url(d.id);
    d.rowid.reset();
    if (!query().empty()) {
        reload();
    } else {
        auto list = entries.get();
        list.insert(list.begin(), std::move(d));
        entries.set(std::move(list));
    }
    stats.set(db_->stats(since(range())));
    showProblems();
}

void HistoryStore::attachAudio(const platform::Uuid& id, const fs::path& url) {
    auto list = entries.get();
    for (auto& d : list) {
        if (d.id == id) {
            d.audioURL = url;
            entries.set(std::move(list));
            return;
        }
    }
}

void HistoryStore::remove(const std::set<platform::Uuid>& ids) {
    for (const auto& id : ids) {
        if (auto file = recordings_.url(id)) {
            std::error_code ec;
            fs::remove(*file, ec);
        }
    }
    db_->remove(std::vector<platform::Uuid>(ids.begin(), ids.end()));
    auto list = entries.get();
    std::erase_if(list, [&](const Dictation& d) { return ids.count(d.id) > 0; });
    entries.set(std::move(list));
    stats.set(db_->stats(since(range())));
}

void HistoryStore::clear() {
    recordings_.deleteAll();
    db_->clear();
    entries.set({});
    stats.set(db_->stats(since(range())));
}

std::vector<Dictation> HistoryStore::all() {
    std::vector<Dictation> result;
    std::optional<Date> before;
    std::optional<std::int64_t> beforeRow;
    for (;;) {
        auto page = db_->page(std::nullopt, std::nullopt, before, beforeRow, exportPageSize);
        const bool full = page.size() == static_cast<std::size_t>(exportPageSize);
        if (!page.empty()) {
            before = page.back().date;
            beforeRow = page.back().rowid;
        }
        for (auto& d : page) result.push_back(std::move(d));
        if (!full) return result;
    }
}

void HistoryStore::setQuery(std::string q) {
    if (query_.set(std::move(q))) reload();
}

void HistoryStore::setRange(Range r) {
    if (range_.set(r)) reload();
}

void HistoryStore::migrateJSONIfNeeded() {
    const fs::path legacy = support_ / "history.json";
    std::error_code ec;
    if (!fs::exists(legacy, ec)) return;
    std::ifstream in(legacy, std::ios::binary);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return;
    const auto json = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (!json.is_array()) return;
    std::vector<Dictation> records;
    for (const auto& item : json) {
        auto d = Dictation::fromJSON(item);
        if (!d) return;  // one bad record: import nothing, try again next start
        records.push_back(std::move(*d));
    }
    for (auto& d : records)
        if (d.words == 0) d.words = Dictation::wordCount(d.text);
    if (!db_->insertAll(records)) {
        Log::app.error("history: importing %s failed; it stays for the next start", legacy.c_str());
        return;
    }
    fs::rename(legacy, support_ / "history.json.migrated", ec);
    Log::app.info("migrated %ld dictations from JSON", static_cast<long>(records.size()));
}

}  // namespace wendlow
