// The Settings page's About section: the update rows over the updater, and the legal notices.
#include "LayoutCheck.hpp"
#include "QtFixture.hpp"
#include "app/Support/Brand.hpp"
#include "app/UI/LegalNoticesView.hpp"
#include "app/UI/SettingsPage.hpp"
#include "app/UI/UpdatesRows.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Updater.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace wendlow;
using namespace std::chrono_literals;

namespace {

struct StaticLogin : LoginItem {
    bool enabled() const override { return false; }
    bool registerItem() override { return false; }
    bool unregisterItem() override { return true; }
};

class SettingsAboutTest : public test::QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        updater = std::make_unique<platform::Updater>(
            platform::Updater::Config{"https://updates.example.org/appcast.xml", "AAAA"}, "1.0",
            [](const std::string&) -> std::vector<std::uint8_t> { throw std::runtime_error("offline"); }, clock,
            root() / "updater.json", root() / "downloads", false);
    }
    UpdatesRows::Services services(bool configured) {
        UpdatesRows::Services s;
        s.updater = updater.get();
        s.configured = configured;
        s.check = [this] { ++checks; };
        s.now = [this] { return now; };
        return s;
    }
    platform::VirtualClock clock;
    std::unique_ptr<platform::Updater> updater;
    int checks = 0;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + 1000000h;
};

}  // namespace

TEST(UpdatesRowsText, StatusAndRelativeDates) {
    const auto t = std::chrono::system_clock::time_point{} + 1000000h;
    EXPECT_EQ(UpdatesRows::statusText("1.4", false, t, t), "Version 1.4");
    EXPECT_EQ(UpdatesRows::statusText("1.4", true, std::nullopt, t), "Version 1.4");
    EXPECT_EQ(UpdatesRows::statusText("1.4", true, t - 26h, t), "Version 1.4 \u00B7 checked yesterday");
    const std::vector<std::pair<std::chrono::seconds, std::string>> cases{
        {0s, "now"},          {1s, "1 second ago"},     {59s, "59 seconds ago"}, {60s, "1 minute ago"},
        {3599s, "59 minutes ago"}, {3600s, "1 hour ago"}, {23h, "23 hours ago"},   {24h, "yesterday"},
        {72h, "3 days ago"},  {7 * 24h, "last week"},   {21 * 24h, "3 weeks ago"}, {40 * 24h, "last month"},
        {400 * 24h, "last year"}, {-3600s, "in 1 hour"},
    };
    for (const auto& [ago, text] : cases) EXPECT_EQ(UpdatesRows::relative(t - ago, t), text) << ago.count();
    EXPECT_EQ(UpdatesRows::explanation("example.org"),
              "Once a day, quietly, from example.org. Updates are signed and install in place. No account, no "
              "tracking, and nothing you say is ever sent.");
    EXPECT_EQ(UpdatesRows::explanation(""),
              "Once a day, quietly. Updates are signed and install in place. No account, no tracking, and nothing you "
              "say is ever sent.");
}

TEST_F(SettingsAboutTest, ConfiguredRowsCheckAndShowTheCheckAtOnce) {
    updater->setAutomaticChecks(false);
    UpdatesRows rows(nullptr, services(true));
    rows.resize(520, rows.sizeHint().height());
    rows.show();
    pump();
    EXPECT_EQ(rows.status()->text().toStdString(), "Version " + Brand::version());
    ASSERT_NE(rows.automaticSwitch(), nullptr);
    EXPECT_FALSE(rows.automaticSwitch()->isChecked()) << "read from the updater";
    EXPECT_EQ(rows.automaticSwitch()->text(), "Check for updates automatically");
    EXPECT_NE(rows.findChild<QLabel*>("updateExplanation"), nullptr);
    ASSERT_TRUE(rows.checkButton()->isEnabled());
    EXPECT_EQ(rows.checkButton()->text(), QString::fromUtf8("Check for Updates\u2026"));

    rows.checkButton()->click();
    pump();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(rows.status()->text().toStdString(), "Version " + Brand::version() + " \u00B7 checked now");

    rows.automaticSwitch()->setChecked(true);
    EXPECT_TRUE(updater->automaticChecks());
    const auto faults = test::layoutFaults(rows);
    EXPECT_TRUE(faults.empty()) << test::joined(faults);
    auto* icon = rows.findChild<QLabel*>("appIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_GT(test::colourCount(icon->pixmap().toImage()), 4);
    test::saveScreenshot(rows, "settings-update-rows");
}

TEST_F(SettingsAboutTest, WithoutConfigurationOnlyTheVersionShows) {
    UpdatesRows rows(nullptr, services(false));
    rows.show();
    pump();
    EXPECT_EQ(rows.status()->text().toStdString(), "Version " + Brand::version());
    EXPECT_FALSE(rows.checkButton()->isEnabled());
    EXPECT_EQ(rows.automaticSwitch(), nullptr);
    EXPECT_EQ(rows.findChild<QLabel*>("updateExplanation"), nullptr);
    EXPECT_EQ(rows.findChild<QCheckBox*>(), nullptr);
}

TEST_F(SettingsAboutTest, LegalNoticesOpensTheSheetAndDoneClosesIt) {
    AppState state;
    SettingsModel::Services s;
    auto input = std::make_shared<platform::ScriptedAudioInput>();
    input->setDevices({platform::ScriptedAudioInput::makeDevice("mic", "Built-in Microphone", 48000, 1, true)}, "mic");
    s.input = input;
    s.loginItem = std::make_shared<StaticLogin>();
    s.updater = updater.get();
    s.updatesConfigured = false;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new SettingsPage(state, &window, s));
    window.resize(700, 600);
    window.show();
    pump();
    auto* page = window.findChild<SettingsPage*>();
    ASSERT_NE(page, nullptr);
    // The About section holds the update rows instead of a bare version line.
    EXPECT_NE(page->findChild<UpdatesRows*>(), nullptr);
    auto* legal = qobject_cast<QPushButton*>(page->control("Legal notices"));
    ASSERT_NE(legal, nullptr);
    EXPECT_EQ(page->legalNotices(), nullptr);
    legal->click();
    pump();
    LegalNoticesView* sheet = page->legalNotices();
    ASSERT_NE(sheet, nullptr) << "the button opens the sheet";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &window);
    legal->click();
    pump();
    EXPECT_EQ(page->legalNotices(), sheet) << "one sheet at a time";
    test::saveScreenshot(*sheet, "settings-legal-notices");
    sheet->doneButton()->click();
    pump();
    EXPECT_EQ(page->legalNotices(), nullptr) << "closing the sheet releases it";
}
