#include "app/UI/PrivacyPage.hpp"

#include "TestEnvironment.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace

TEST(PrivacyPage, DeleteEverythingRemovesWhatItListsAndKeepsTheRest) {
    test::TestEnvironment env;
    const fs::path support = env.root() / "data" / "Wendlow";
    const fs::path logs = env.root() / "state" / "Wendlow";
    const fs::path model = env.root() / "cache" / "models" / "parakeet" / "encoder.onnx";
    fs::create_directories(support);
    RecordingStore recordings(support / "Recordings", env.root() / "cache" / "Wendlow" / "Drag");
    HistoryStore history(support, recordings);
    DictionaryStore dictionary(support / "dictionary.json");

    Dictation d;
    d.text = "hello there";
    history.add(d);
    write(recordings.location(d.id), std::string(3000, 'a'));
    history.attachAudio(d.id, recordings.location(d.id));
    ASSERT_TRUE(dictionary.add("Kubernetes"));
    write(recordings.dragFolder() / "hello there.m4a", "link");
    write(logs / "wendlow.log", "debug line\n");
    write(support / "Packs" / "Team.txt", "Figma\n");
    write(model, "weights");
    Prefs::registerDefaults();
    auto& defaults = platform::Defaults::standard();
    defaults.set(Prefs::Key::packs, nlohmann::json::array({"import:Team"}));
    defaults.set(Prefs::Key::hasOnboarded, true);
    ASSERT_EQ(history.stats.get().allCount, 1);

    PrivacyPage::deleteEverything({history, dictionary, recordings, logs, [] { Prefs::reset(); }});

    EXPECT_EQ(history.stats.get().allCount, 0);
    EXPECT_TRUE(history.entries.get().empty());
    EXPECT_TRUE(history.all().empty());
    EXPECT_TRUE(dictionary.terms().empty());
    EXPECT_TRUE(DictionaryStore::loadTerms(support / "dictionary.json").empty());
    EXPECT_EQ(recordings.totalBytes(), 0);
    EXPECT_FALSE(fs::exists(recordings.location(d.id)));
    EXPECT_FALSE(fs::exists(recordings.dragFolder() / "hello there.m4a"));
    EXPECT_FALSE(fs::exists(logs));
    EXPECT_FALSE(defaults.boolean(Prefs::Key::hasOnboarded));
    EXPECT_EQ(defaults.stringArray(Prefs::Key::packs), std::vector<std::string>{"developer-tools"});
    // Kept: the data folder with its (empty) files, imported packs and the speech model.
    EXPECT_TRUE(fs::exists(support / "history.sqlite"));
    EXPECT_TRUE(fs::exists(support / "dictionary.json"));
    EXPECT_TRUE(fs::exists(support / "Packs" / "Team.txt"));
    EXPECT_TRUE(fs::exists(model));

    // A second run, with the log folder already gone, is harmless.
    PrivacyPage::deleteEverything({history, dictionary, recordings, logs, [] { Prefs::reset(); }});
    EXPECT_TRUE(fs::exists(support / "Packs" / "Team.txt"));
}

TEST(PrivacyPage, DeleteRecordingsKeepsTheHistory) {
    test::TestEnvironment env;
    const fs::path support = env.root() / "data" / "Wendlow";
    fs::create_directories(support);
    RecordingStore recordings(support / "Recordings", env.root() / "cache" / "Drag");
    HistoryStore history(support, recordings);
    Dictation d;
    d.text = "keep me";
    history.add(d);
    write(recordings.location(d.id), std::string(30000, 'a'));
    write(recordings.dragFolder() / "keep me.m4a", "x");
    EXPECT_EQ(PrivacyPage::byteCountText(recordings.totalBytes()), "30 KB");
    PrivacyPage::deleteRecordings(recordings);
    EXPECT_EQ(recordings.totalBytes(), 0);
    EXPECT_FALSE(fs::exists(recordings.dragFolder() / "keep me.m4a"));
    EXPECT_EQ(history.all().size(), 1u);
}

TEST(PrivacyPage, TextsOfThePage) {
    EXPECT_EQ(PrivacyPage::abbreviatingHome("/home/ada/.local/share/Wendlow", "/home/ada"),
              "~/.local/share/Wendlow");
    EXPECT_EQ(PrivacyPage::abbreviatingHome("/srv/data", "/home/ada"), "/srv/data");
    const std::pair<std::int64_t, const char*> sizes[] = {
        {1, "1 byte"}, {999, "999 bytes"}, {30'000, "30 KB"}, {240'000, "240 KB"},
        {2'400'000, "2.4 MB"}, {2'000'000, "2 MB"}, {1'250'000'000, "1.25 GB"},
        // Decimal multiples, each unit from its first whole one; MB with one decimal, GB with two.
        {0, "0 bytes"}, {1000, "1 KB"}, {999'000, "999 KB"}, {1'000'000, "1 MB"}, {1'500'000, "1.5 MB"},
        {1'234'567, "1.2 MB"}, {240'000'000, "240 MB"}, {999'000'000, "999 MB"}, {1'000'000'000, "1 GB"}, {1'234'567'890, "1.23 GB"}, {2'500'000'000, "2.5 GB"},
    };
    for (const auto& [n, text] : sizes) EXPECT_EQ(PrivacyPage::byteCountText(n), text) << n;

    const auto on = PrivacyPage::howItWorks(true, "example.org", std::nullopt, "/home/ann/.local/share/Wendlow");
    const auto off = PrivacyPage::howItWorks(false, "example.org", std::nullopt, "/d");
    ASSERT_EQ(on.size(), 6u);
    EXPECT_EQ(on[0].symbol, "mic");
    EXPECT_NE(on[0].text.find("“Offer the audio after each dictation” is on"), std::string::npos);
    EXPECT_EQ(off[0].text, "Audio is captured only while you hold the key, and is discarded the moment it's "
                           "transcribed. It is never written to disk.");
    EXPECT_NE(on[3].text.find("a once-a-day check of example.org for a newer version"), std::string::npos);
    // The folder is named as it is on this computer, not as another system calls it.
    EXPECT_NE(on[5].text.find("a list you import stays in the app's data folder, /home/ann/.local/share/Wendlow."),
              std::string::npos)
        << on[5].text;
    EXPECT_EQ(PrivacyPage::howItWorks(false, "x", std::string("https://example.org/src"), "/d").size(), 7u);
    EXPECT_EQ(PrivacyPage::howItWorks(false, "x", std::string("https://example.org/src"), "/d")[6].text,
              "Don't take our word for it: the source code is public at https://example.org/src.");
    EXPECT_EQ(PrivacyPage::howItWorks(false, "x", std::string(), "/d").size(), 6u);
    // Every occurrence of the home folder is abbreviated.
    EXPECT_EQ(PrivacyPage::abbreviatingHome("/home/ada/x/home/ada/y", "/home/ada"), "~/x~/y");
    EXPECT_EQ(PrivacyPage::abbreviatingHome("/home/ada", ""), "/home/ada");
    EXPECT_EQ(PrivacyPage::wipeTitle("Wendlow"), "Delete all Wendlow data on this computer?");
}

TEST(PrivacyPage, TheNetworkRowNamesTheHostOfTheWebSite) {
    const std::pair<std::optional<std::string>, const char*> sites[] = {
        {std::nullopt, "wendlow.app"},
        {std::string(), "wendlow.app"},
        {std::string("https://example.org"), "example.org"},
        {std::string("https://example.org/app/support?from=menu#top"), "example.org"},
        {std::string("http://example.org?x"), "example.org"},
        {std::string("example.org#news"), "example.org"},
        {std::string("https://"), "wendlow.app"},
    };
    for (const auto& [site, host] : sites) EXPECT_EQ(PrivacyPage::websiteDomain(site), host) << site.value_or("none");
}

TEST(PrivacyPage, RevealSelectsExistingFilesElseOpensTheFolder) {
    test::TestEnvironment env;
    const fs::path db = env.root() / "history.sqlite", dict = env.root() / "dictionary.json";
    auto plan = PrivacyPage::revealPlan({db, dict}, env.root());
    EXPECT_TRUE(plan.select.empty());
    EXPECT_EQ(plan.open, env.root());
    write(dict, "[]");
    plan = PrivacyPage::revealPlan({db, dict}, env.root());
    EXPECT_EQ(plan.select, std::vector<fs::path>{dict});
    write(db, "");
    plan = PrivacyPage::revealPlan({db, dict}, env.root());
    EXPECT_EQ(plan.select, (std::vector<fs::path>{db, dict}));
    EXPECT_TRUE(plan.open.empty());
}
