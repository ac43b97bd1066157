#include "app/UI/PrivacyView.hpp"

#include "QtFixture.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <QPushButton>

#include <fstream>
#include <nlohmann/json.hpp>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

class PrivacyViewTest : public test::QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        support = root() / "home" / ".local" / "share" / "Wendlow";
        fs::create_directories(support);
        recordings = std::make_unique<RecordingStore>(support / "Recordings", root() / "cache" / "Drag");
        history = std::make_unique<HistoryStore>(support, *recordings);
        dictionary = std::make_unique<DictionaryStore>(support / "dictionary.json");
        Prefs::registerDefaults();
    }
    void TearDown() override {
        view.reset();
        QtTest::TearDown();
    }
    PrivacyView& open() {
        PrivacyViewServices s;
        s.support = support;
        s.historyDB = support / "history.sqlite";
        s.dictionary = support / "dictionary.json";
        s.logFolder = root() / "state" / "Wendlow";
        s.home = root() / "home";
        s.keepRecordings = [] { return platform::Defaults::standard().boolean(Prefs::Key::keepRecordings); };
        s.resetPrefs = [] { Prefs::reset(); };
        s.confirm = [this](const QString& t, const QString& m, const QString& a) {
            asked << t << m << a;
            return answer;
        };
        s.reveal = [this](const std::vector<fs::path>& files) { revealed = files; };
        if (languageModel) s.languageModel = [this] { return *languageModel; };
        view = std::make_unique<PrivacyView>(*history, *dictionary, *recordings, s);
        view->resize(760, 900);
        view->show();
        pump();
        return *view;
    }

    fs::path support;
    std::unique_ptr<RecordingStore> recordings;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<DictionaryStore> dictionary;
    std::unique_ptr<PrivacyView> view;
    QStringList asked;
    bool answer = true;
    std::vector<fs::path> revealed;
    std::optional<bool> languageModel;
};

}  // namespace

TEST_F(PrivacyViewTest, ShowsTheThreeSectionsAndTheDataFigures) {
    platform::Defaults::standard().set(Prefs::Key::keepRecordings, true);
    Dictation d;
    d.text = "hi";
    history->add(d);
    fs::create_directories(recordings->folder());
    std::ofstream(recordings->location(d.id)) << std::string(30000, 'x');
    dictionary->add("Kubernetes");
    auto& v = open();
    EXPECT_EQ(v.sectionTitles(), (QStringList{"", "How it works", "Your data"}));
    EXPECT_NE(v.howItWorksTexts()[0].indexOf(QString::fromUtf8("“Offer the audio after each dictation” is on")), -1);
    EXPECT_EQ(v.locationText(), "~/.local/share/Wendlow");
    EXPECT_EQ(v.historyText(), "1 dictations");
    EXPECT_EQ(v.dictionaryText(), "1 terms");
    EXPECT_EQ(v.recordingsText(), "30 KB");
    screenshot(v, "privacy");

    v.reveal();
    EXPECT_EQ(revealed, (std::vector<fs::path>{support / "history.sqlite", support / "dictionary.json"}));

    // Delete Recordings: no question, recordings gone, history kept.
    v.deleteRecordingsButton()->click();
    pump();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(recordings->totalBytes(), 0);
    EXPECT_EQ(history->all().size(), 1u);
}

TEST_F(PrivacyViewTest, DeleteEverythingAsksAndCancelChangesNothing) {
    Dictation d;
    d.text = "hi";
    history->add(d);
    dictionary->add("Kubernetes");
    platform::Defaults::standard().set(Prefs::Key::keepRecordings, true);
    const fs::path logs = root() / "state" / "Wendlow";
    fs::create_directories(logs);
    std::ofstream(logs / "wendlow.log") << "line\n";
    fs::create_directories(support / "Packs");
    std::ofstream(support / "Packs" / "Team.txt") << "Figma\n";
    auto& v = open();

    answer = false;
    v.deleteEverythingButton()->click();
    pump();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0], "Delete all Wendlow data on this computer?");
    EXPECT_EQ(asked[1], "History, dictionary, recordings, settings and logs are removed. The downloaded speech "
                        "model stays.");
    EXPECT_EQ(asked[2], "Delete Everything");
    EXPECT_EQ(history->all().size(), 1u);
    EXPECT_EQ(dictionary->terms().size(), 1u);
    EXPECT_TRUE(fs::exists(logs));

    answer = true;
    v.deleteEverythingButton()->click();
    pump();
    EXPECT_TRUE(history->all().empty());
    EXPECT_TRUE(dictionary->terms().empty());
    EXPECT_FALSE(fs::exists(logs));
    EXPECT_FALSE(platform::Defaults::standard().boolean(Prefs::Key::keepRecordings));
    EXPECT_TRUE(fs::exists(support / "Packs" / "Team.txt"));
    // The page follows at once: zero counts and the discard sentence.
    EXPECT_EQ(v.historyText(), "0 dictations");
    EXPECT_EQ(v.dictionaryText(), "0 terms");
    EXPECT_TRUE(v.recordingsText().isEmpty());
    EXPECT_TRUE(v.howItWorksTexts()[0].startsWith("Audio is captured only while you hold the key, and is discarded"));
    v.reveal();
    EXPECT_EQ(revealed, (std::vector<fs::path>{support / "history.sqlite", support / "dictionary.json"}));
}

// The smart-cleanup row tells what this computer has: the on-device model, or none and the
// built-in rules. The desktop's own answer (no language model here) reads as none.
TEST_F(PrivacyViewTest, SmartCleanupRowFollowsWhetherTheComputerHasALanguageModel) {
    const QString uses = "Smart cleanup uses the on-device language model. Text stays on this computer.";
    const QString none = "Smart cleanup needs an on-device language model, and this computer has none: cleanup uses "
                         "the built-in rules. Text stays on this computer.";
    for (const auto& [has, text] : {std::pair{true, uses}, std::pair{false, none}}) {
        languageModel = has;
        EXPECT_EQ(open().howItWorksTexts().value(2), text) << has;
    }
    EXPECT_FALSE(PrivacyViewServices::standard().languageModel());
}
