#pragma once

#include "app/Store/Dictation.hpp"
#include "app/Store/HistoryDB.hpp"
#include "app/Store/RecordingStore.hpp"
#include "platform/Signal.hpp"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wendlow {

// The observable history the windows show: the current page for the search text and date
// range, whether more can be loaded, and the statistics. Main thread only.
class HistoryStore {
public:
    enum class Range { today, week, month, all };
    static std::string toString(Range r);
    static std::optional<Range> rangeFromString(const std::string& s);
    // Lower bound of the range, computed afresh from the clock; none for `all`.
    static std::optional<Date> since(Range r, Date now = std::chrono::system_clock::now());

    static constexpr int pageSize = 10;
    static constexpr int exportPageSize = 2000;

    // Opens "history.sqlite" in `supportFolder`, imports "history.json" once, reads the first page.
    HistoryStore(const std::filesystem::path& supportFolder, RecordingStore& recordings);
    // Dictations the database never took are kept in "history.json" for the next start.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    platform::Observable<std::vector<Dictation>> entries;
    platform::Observable<HistoryDB::Stats> stats;
    platform::Observable<bool> hasMore{false};
    // Why the history cannot be read just now (shown instead of an empty list); none while it can.
    platform::Observable<std::optional<std::string>> unavailable;
    // Set once when a damaged history file was moved aside and a new one started.
    platform::Observable<std::optional<std::string>> notice;

    const std::string& query() const { return query_.get(); }
    void setQuery(std::string q);
    Range range() const { return range_.get(); }
    void setRange(Range r);
    platform::Subscription subscribeQuery(std::function<void(const std::string&)> f) {
        return query_.subscribe(std::move(f));
    }
    platform::Subscription subscribeRange(std::function<void(const Range&)> f) {
        return range_.subscribe(std::move(f));
    }

    void add(Dictation d);
    void attachAudio(const platform::Uuid& id, const std::filesystem::path& url);
    void remove(const std::set<platform::Uuid>& ids);
    void clear();
    void reload();
    void loadMore();
    std::vector<Dictation> all();

    HistoryDB& database() { return *db_; }

private:
    void migrateJSONIfNeeded();
    void keepUnsaved();
    void showProblems();
    std::vector<Dictation> withAudio(std::vector<Dictation> list) const;

    std::filesystem::path support_;
    RecordingStore& recordings_;
    std::unique_ptr<HistoryDB> db_;
    platform::Observable<std::string> query_;
    platform::Observable<Range> range_{Range::week};
};

}  // namespace wendlow
