#include "app/UI/HistoryExport.hpp"
#include "app/UI/SummaryStats.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace wendlow;

namespace {
std::string fixedDate(Date) { return "Mar 4, 2025 at 9:15 AM"; }

std::vector<Dictation> sample() {
    Dictation a;
    a.text = "He said \"hi, there\"\nsecond line";
    a.appName = "Mail, Inc";
    a.date = *parseISO8601("2025-03-04T09:15:02Z");
    a.seconds = 12;
    a.words = 5;
    a.bundleID = "com.example.mail";
    Dictation b;
    b.text = "plain";
    b.appName = "Notes";
    b.date = *parseISO8601("2025-03-03T08:00:00Z");
    b.seconds = 3.25;
    b.words = 1;
    b.latencyMs = 300;
    return {a, b};
}
}  // namespace

TEST(HistoryExport, FormatFromExtension) {
    EXPECT_EQ(exportFormatFor("a/Wendlow history.TXT"), ExportFormat::txt);
    EXPECT_EQ(exportFormatFor("x.Json"), ExportFormat::json);
    EXPECT_EQ(exportFormatFor("x.csv"), ExportFormat::csv);
    EXPECT_EQ(exportFormatFor("x.md"), ExportFormat::md);
    EXPECT_EQ(exportFormatFor("x.docx"), ExportFormat::txt);
    EXPECT_FALSE(exportFormatFromString("CSV"));
}

TEST(HistoryExport, Csv) {
    const auto csv = exportHistory(ExportFormat::csv, sample(), "Wendlow", fixedDate);
    EXPECT_EQ(csv,
              "date,app,seconds,words,text\n"
              "2025-03-04T09:15:02Z,\"Mail, Inc\",12.0,5,\"He said \"\"hi, there\"\"\nsecond line\"\n"
              "2025-03-03T08:00:00Z,\"Notes\",3.25,1,\"plain\"\n");
    EXPECT_EQ(exportHistory(ExportFormat::csv, {}, "Wendlow"), "date,app,seconds,words,text\n");
}

TEST(HistoryExport, TextAndMarkdown) {
    EXPECT_EQ(exportHistory(ExportFormat::txt, sample(), "Wendlow", fixedDate),
              "Mar 4, 2025 at 9:15 AM \u00B7 Mail, Inc\nHe said \"hi, there\"\nsecond line\n\n"
              "Mar 4, 2025 at 9:15 AM \u00B7 Notes\nplain\n");
    EXPECT_EQ(exportHistory(ExportFormat::txt, {}, "Wendlow"), "");
    EXPECT_EQ(exportHistory(ExportFormat::md, {}, "Wendlow"), "# Wendlow history\n\n");
    const auto md = exportHistory(ExportFormat::md, {sample()[1]}, "Wendlow", fixedDate);
    EXPECT_EQ(md, "# Wendlow history\n\n- **Mar 4, 2025 at 9:15 AM** \u00B7 Notes\n\n  plain\n\n");
}

TEST(HistoryExport, JsonHasTheRecordKeys) {
    const auto j = nlohmann::json::parse(exportHistory(ExportFormat::json, sample(), "Wendlow"));
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["date"], "2025-03-04T09:15:02Z");
    EXPECT_EQ(j[0]["bundleID"], "com.example.mail");
    EXPECT_FALSE(j[0].contains("latencyMs"));
    EXPECT_EQ(j[1]["latencyMs"], 300);
    EXPECT_FALSE(j[1].contains("bundleID"));
    EXPECT_FALSE(j[1].contains("rowid"));
    EXPECT_EQ(exportHistory(ExportFormat::json, {}, "Wendlow"), "[]");
}

// The file as a reader sees it: one object a dictation, pretty-printed, keys in sorted order.
TEST(HistoryExport, JsonIsPrettyPrintedWithSortedKeys) {
    auto list = sample();
    list[0].id = *platform::Uuid::parse("0F2A6C1E-2B7D-4C1A-9E3B-5D8F7A6B4C21");
    list[0].latencyMs = 412;
    const auto text = exportHistory(ExportFormat::json, {list[0]}, "Wendlow");
    EXPECT_EQ(text, "[\n"
                    "  {\n"
                    "    \"appName\": \"Mail, Inc\",\n"
                    "    \"bundleID\": \"com.example.mail\",\n"
                    "    \"date\": \"2025-03-04T09:15:02Z\",\n"
                    "    \"id\": \"" + list[0].id.string() + "\",\n"
                    "    \"latencyMs\": 412,\n"
                    "    \"seconds\": 12.0,\n"
                    "    \"text\": \"He said \\\"hi, there\\\"\\nsecond line\",\n"
                    "    \"words\": 5\n"
                    "  }\n"
                    "]");
    // Text that is not UTF-8 cannot be encoded: the export is empty.
    list[1].text = "caf\xE9";
    EXPECT_EQ(exportHistory(ExportFormat::json, list, "Wendlow"), "");
    // A name without an extension is plain text.
    EXPECT_EQ(exportFormatFor("Wendlow history"), ExportFormat::txt);
}

TEST(SummaryStats, FiguresAndSentences) {
    EXPECT_DOUBLE_EQ(SummaryStats::timeSaved(100, 120), 60);
    EXPECT_DOUBLE_EQ(SummaryStats::timeSaved(10, 60), 0);
    EXPECT_DOUBLE_EQ(SummaryStats::speakingRate(100, 120), 50);
    EXPECT_EQ(SummaryStats::rateTile(0), "\u2013");
    EXPECT_EQ(SummaryStats::rateTile(0.6), "0");
    EXPECT_EQ(SummaryStats::averageDetail(15, 2), "7s on average");
    EXPECT_EQ(SummaryStats::averageDetail(15, 0), "");
    using R = HistoryStore::Range;
    EXPECT_EQ(SummaryStats::compare(3, 3, R::week), "everything so far");
    EXPECT_EQ(SummaryStats::compare(3, 840, R::week), "840 all time");
    EXPECT_EQ(SummaryStats::compare(3, 1840, R::month), "1,840 all time");
    EXPECT_EQ(SummaryStats::compare(3, 3, R::all), "all time");
    const std::pair<double, std::string> lines[] = {
        {0, "Keep talking; this grows fast."},
        {std::nan(""), "Keep talking; this grows fast."},
        {2, "Enough to stretch your legs."},
        {3.5, "That's enough to listen to a song."},
        {50, "That's enough to play an album start to finish."},
        {70, "That's enough to play an album start to finish, and then some."},
        {4800, "That's enough to take 2 weeks off."},
        {13, "That's enough to read 2 five-page chapters."},
        {22, "That's enough to watch a sitcom episode, ads skipped."},
        {21, "That's enough to watch a TED talk."},
    };
    for (const auto& [m, line] : lines) EXPECT_EQ(SummaryStats::funLine(m), line) << m;
}

// Each row of the comparison starts exactly at its threshold; a minute less falls to the row below.
TEST(SummaryStats, EachActivityStartsAtItsThreshold) {
    const std::pair<double, std::string> lines[] = {
        {2400, "That's enough to take a week off."},
        {2399, "That's enough to take 4 working days off, and then some."},
        {480, "That's enough to take a whole working day off."},
        {479, "That's enough to read a short novel, and then some."},
        {300, "That's enough to read a short novel."},
        {299, "That's enough to watch 2 feature films."},
        {120, "That's enough to watch a feature film."},
        {119, "That's enough to play 2 albums start to finish, and then some."},
        {45, "That's enough to play an album start to finish."},
        {44, "That's enough to watch 2 sitcom episodes, ads skipped."},
        {15, "That's enough to watch a TED talk."},
        {14, "That's enough to read 2 five-page chapters."},
        {6, "That's enough to read a five-page chapter."},
        {5.9, "That's enough to listen to a song, and then some."},
        {3.4, "Enough to stretch your legs."},
        {1, "Enough to stretch your legs."},
        {0.99, "Keep talking; this grows fast."},
        // Half a threshold left over is "and then some"; a little less is not.
        {67.5, "That's enough to play an album start to finish, and then some."},
        {67.4, "That's enough to play an album start to finish."},
    };
    for (const auto& [m, line] : lines) EXPECT_EQ(SummaryStats::funLine(m), line) << m;
    // No speaking time: no rate, whatever the words.
    EXPECT_EQ(SummaryStats::speakingRate(10, 0), 0);
    EXPECT_DOUBLE_EQ(SummaryStats::speakingRate(10, 0.5), 1200);
    EXPECT_EQ(SummaryStats::rateTile(SummaryStats::speakingRate(10, 0)), "\u2013");
    // The sentence rounds halves away from zero; the tile truncates.
    EXPECT_EQ(SummaryStats::rateSentence(49.5),
              "Against typing at 40 words a minute, fixes included. You speak at about 50.");
    EXPECT_EQ(SummaryStats::rateSentence(50.49),
              "Against typing at 40 words a minute, fixes included. You speak at about 50.");
    EXPECT_EQ(SummaryStats::rateTile(50.99), "50");
}
