#include "app/UI/HistoryPage.hpp"

#include "app/Capture/Shortcut.hpp"
#include "app/Support/Prefs.hpp"
#include "app/UI/Fmt.hpp"
#include "app/UI/SummaryStats.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <ctime>
#include <map>
#include <memory>

namespace wendlow::HistoryPage {

namespace {

// The start of the local calendar day holding `d`, as a (year, day-of-year) key and a date.
std::tm localParts(Date d) {
    std::time_t t = std::chrono::system_clock::to_time_t(d);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::time_t startOfDay(Date d) {
    std::tm tm = localParts(d);
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The local day `days` calendar days before the one of `d`.
std::time_t dayBefore(Date d, int days) {
    std::tm tm = localParts(d);
    tm.tm_mday -= days;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

UDate udate(Date d) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
}

}  // namespace

std::string longDayText(Date d) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
        icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString("EEEEMMMMd"), status);
        icu::SimpleDateFormat format(pattern, locale, status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString out;
            format.format(udate(d), out);
            return utf8(out);
        }
    }
    char buf[64];
    std::tm tm = localParts(d);
    std::strftime(buf, sizeof buf, "%A, %B %e", &tm);
    return buf;
}

std::string shortTimeText(Date d) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    if (format) {
        icu::UnicodeString out;
        format->format(udate(d), out);
        return utf8(out);
    }
    char buf[32];
    std::tm tm = localParts(d);
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

std::string dayLabel(Date day, Date now) {
    const std::time_t key = startOfDay(day);
    if (key == startOfDay(now)) return "Today";
    if (key == dayBefore(now, 1)) return "Yesterday";
    return longDayText(day);
}

std::vector<Day> grouped(const std::vector<Dictation>& entries, Date now) {
    std::vector<Day> days;
    std::map<std::time_t, std::size_t> index;
    for (const auto& d : entries) {
        const std::time_t key = startOfDay(d.date);
        auto [it, inserted] = index.emplace(key, days.size());
        if (inserted) days.push_back(Day{dayLabel(d.date, now), {}});
        days[it->second].dictations.push_back(d);
    }
    return days;
}

std::string remainingLabel(const std::string& query, std::int64_t rangeCount, std::size_t loaded) {
    const auto page = static_cast<std::int64_t>(HistoryStore::pageSize);
    if (!query.empty()) return "Show " + std::to_string(page) + " more";
    const std::int64_t d = rangeCount - static_cast<std::int64_t>(loaded);
    if (d <= page) return "Show the " + std::to_string(d < 0 ? 0 : d) + " earlier";
    return "Show " + std::to_string(page) + " more · " + std::to_string(d) + " earlier";
}

std::string emptyRangeTitle(HistoryStore::Range r) {
    if (r == HistoryStore::Range::today) return "Nothing today";
    std::string label = SummaryStats::label(r);
    for (auto& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "Nothing in the last " + label;
}

std::string noResultsTitle(const std::string& query) { return "No Results for “" + query + "”"; }

std::string emptyHint(const std::string& trigger) {
    return "Hold " + trigger + " anywhere, say something, and it'll show up here.";
}

std::string triggerText() { return Shortcut::triggerLabel(); }

std::string clearTitle(std::int64_t allCount) { return "Clear all " + SummaryStats::count(allCount) + " dictations?"; }

std::string clearMessage(const std::string& appName) {
    return "This only affects " + appName +
           "'s history on this computer. Text you already inserted into other apps stays where it is.";
}

std::string copiedText(const std::vector<Dictation>& entries, const std::set<platform::Uuid>& selection) {
    std::string out;
    bool first = true;
    for (const auto& d : entries) {
        if (!selection.count(d.id)) continue;
        if (!first) out += '\n';
        out += d.text;
        first = false;
    }
    return out;
}

StatsView statsView(const HistoryDB::Stats& st, HistoryStore::Range range, const std::string& trigger) {
    using namespace SummaryStats;
    StatsView v;
    const double saved = timeSaved(st.words, st.seconds);
    v.figure = Fmt::durationLong(saved);
    v.scope = phrase(range);
    if (range != HistoryStore::Range::all && st.allCount != st.count)
        v.scope += " · " + Fmt::durationLong(timeSaved(st.allWords, st.allSeconds)) + " all time";
    const double rate = speakingRate(st.words, st.seconds);
    if (st.allCount > 0 && st.count > 0) {
        v.lines.push_back(funLine(saved / 60.0));
        v.lines.push_back(rateSentence(rate));
    } else if (st.allCount > 0) {
        v.lines.push_back("Nothing dictated " + phrase(range) + " yet.");
    } else {
        v.lines.push_back("Hold " + trigger + " anywhere and start talking.");
    }
    v.tiles.push_back({Fmt::count(st.words), "Words", compare(st.words, st.allWords, range)});
    v.tiles.push_back({Fmt::count(st.count), "Dictations", compare(st.count, st.allCount, range)});
    std::optional<std::string> avg;
    if (st.count >= 1) avg = averageDetail(st.seconds, st.count);
    v.tiles.push_back({Fmt::duration(st.seconds), "Time talking", avg});
    v.tiles.push_back({rateTile(rate), "Words / min", std::string("typing is about 40")});
    return v;
}

std::string wordsText(std::int64_t words) {
    return words == 1 ? "1 word" : std::to_string(words) + " words";
}

std::string latencyText(std::int64_t ms) { return std::to_string(ms) + " ms"; }

CopiedFeedback::CopiedFeedback(platform::Clock& clock, platform::MainQueue& main, std::function<void()> changed)
    : clock_(clock), main_(main), changed_(std::move(changed)) {}

CopiedFeedback::~CopiedFeedback() {
    *alive_ = false;
    timer_.cancel();
}

void CopiedFeedback::copied(const platform::Uuid& id) {
    timer_.cancel();
    id_ = id;
    if (changed_) changed_();
    std::weak_ptr<bool> alive = alive_;
    timer_ = clock_.schedule(duration, [this, alive, id] {
        main_.post([this, alive, id] {
            auto a = alive.lock();
            if (!a || !*a) return;
            if (id_ == id) {
                id_.reset();
                if (changed_) changed_();
            }
        });
    });
}

}  // namespace wendlow::HistoryPage
