// Every window as a person sees it, at its default and minimum sizes: nothing cut or past
// the window, one-line texts whole, icons drawn. Screenshots land in "screenshots/".
#include "FilePackCatalog.hpp"
#include "LayoutCheck.hpp"
#include "QtFixture.hpp"
#include "app/App/AppState.hpp"
#include "app/Engine/SpeechModelUnavailable.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Capture/Shortcut.hpp"
#include "app/UI/CheatsheetWindow.hpp"
#include "app/UI/HistoryView.hpp"
#include "app/UI/MainWindow.hpp"
#include "app/UI/OnboardingFlow.hpp"
#include "app/UI/OnboardingWindow.hpp"
#include "app/UI/SettingsPage.hpp"
#include "app/UI/StylePage.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Keys/KeyboardLayout.hpp"
#include "platform/NotificationCenter.hpp"
#include "speech/Shared/Download/DomainError.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <fstream>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

struct StaticLogin : LoginItem {
    bool enabled() const override { return false; }
    bool registerItem() override { return false; }
    bool unregisterItem() override { return true; }
};

class WindowLayoutTest : public test::QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        support = root() / "data" / "Wendlow";
        fs::create_directories(support / "Packs");
        fs::create_directories(root() / "res");
        std::ofstream(root() / "res" / "developer-tools.txt") << "kubectl\nnpm\n";
        std::ofstream(root() / "res" / "internet-slang.txt") << "lol\n";
        state = std::make_unique<AppState>();
        state->warm.set({WarmProgress::Phase::ready, 1.0});
        recordings = std::make_unique<RecordingStore>(support / "Recordings", root() / "cache" / "Drag");
        history = std::make_unique<HistoryStore>(support, *recordings);
        dictionary = std::make_unique<DictionaryStore>(support / "dictionary.json");
        packs = std::make_unique<test::FilePackCatalog>(root() / "res", support / "Packs");
        input = std::make_shared<platform::ScriptedAudioInput>();
        input->setDevices({platform::ScriptedAudioInput::makeDevice("mic", "Built-in Microphone", 48000, 1, true)},
                          "mic");
    }
    void TearDown() override {
        window.reset();
        QtTest::TearDown();
    }
    MainWindow& open() {
        window = std::make_unique<MainWindow>(
            MainWindowContext{*state, *history, *dictionary, *recordings, nullptr, packs.get(), &center});
        window->setPageFactory(MainTab::style, [](QWidget* parent) -> QWidget* { return new StylePage(parent); });
        SettingsModel::Services services;
        services.input = input;
        services.loginItem = std::make_shared<StaticLogin>();
        window->setPageFactory(MainTab::settings, [this, services](QWidget* parent) -> QWidget* {
            return new SettingsPage(*state, parent, services);
        });
        window->show();
        pump();
        return *window;
    }
    void addSample() {
        const auto now = std::chrono::system_clock::now();
        const char* texts[] = {"Ship the release notes after lunch and tell the team which fixes made it in.",
                               "Remind Ada about the design review",
                               "Kubernetes pods restart when the config map changes.",
                               "Dinner at eight, table for four."};
        for (int i = 3; i >= 0; --i) {
            Dictation d;
            d.text = texts[i];
            d.appName = i % 2 ? "Mail" : "Text Editor";
            d.date = now - std::chrono::hours(14 * i) - std::chrono::minutes(3);
            d.seconds = 4.5 + i;
            d.latencyMs = 300 + 40 * i;
            history->add(d);
        }
        dictionary->add("Kubernetes");
        pump();
    }
    // Checks the window at `size` and keeps its screenshot.
    void expectFits(QWidget& w, QSize size, const std::string& shot) {
        w.resize(size);
        pump();
        pump();
        EXPECT_EQ(w.size(), size) << shot;
        const auto faults = test::layoutFaults(w);
        EXPECT_TRUE(faults.empty()) << shot << ":" << test::joined(faults);
        const QImage image = test::saveScreenshot(w, shot);
        EXPECT_GT(test::colourCount(image), 8) << shot;
    }

    fs::path support;
    platform::NotificationCenter center;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RecordingStore> recordings;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<DictionaryStore> dictionary;
    std::unique_ptr<test::FilePackCatalog> packs;
    std::shared_ptr<platform::ScriptedAudioInput> input;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(WindowLayoutTest, EveryPageFitsTheMainWindowAtItsDefaultAndMinimumSizes) {
    auto& w = open();
    EXPECT_EQ(w.size(), QSize(860, 560));
    EXPECT_EQ(w.minimumSize(), QSize(720, 460));
    EXPECT_LE(w.minimumSizeHint().width(), 720);
    EXPECT_LE(w.minimumSizeHint().height(), 460);
    for (bool filled : {false, true}) {
        if (filled) addSample();
        for (MainTab t : allMainTabs) {
            if (filled && t != MainTab::history && t != MainTab::privacy) continue;
            w.select(t);
            pump();
            const std::string name = "fit-" + rawValue(t) + (filled ? "-filled" : "");
            expectFits(w, {860, 560}, name + "-default");
            expectFits(w, {720, 460}, name + "-minimum");
            // The status footer is whole at the bottom of the sidebar.
            const QRect footer(w.statusFooter()->mapTo(&w, QPoint(0, 0)), w.statusFooter()->size());
            EXPECT_LE(footer.bottom(), w.height() - 1) << name;
        }
    }
}

// Scrolled to the end of the Summary page, "Clear History…" is whole inside the page and the
// window, however many dictations there are, at the default and the minimum size.
TEST_F(WindowLayoutTest, ClearHistoryIsWholeAtTheEndOfTheSummaryPage) {
    auto& w = open();
    w.select(MainTab::history);
    const auto now = std::chrono::system_clock::now();
    int stored = 0;
    for (int count : {1, 3, 6, 11, 25}) {
        for (; stored < count; ++stored) {
            Dictation d;
            d.text = "Dictation " + std::to_string(stored) + " about the quarterly report and the office move.";
            d.appName = "Mail";
            d.date = now - std::chrono::minutes(5 + stored);
            history->add(d);
        }
        pump();
        for (QSize size : {QSize(860, 560), QSize(720, 460)}) {
            SCOPED_TRACE(std::to_string(count) + " dictations at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            w.resize(size);
            pump();
            auto* page = qobject_cast<HistoryView*>(w.currentPage());
            ASSERT_NE(page, nullptr);
            auto* scroll = page->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            pump();
            QPushButton* clear = page->clearButton();
            ASSERT_NE(clear, nullptr);
            const QRect button(clear->mapTo(&w, QPoint(0, 0)), clear->size());
            const QRect viewport(scroll->viewport()->mapTo(&w, QPoint(0, 0)), scroll->viewport()->size());
            EXPECT_TRUE(viewport.contains(button)) << "button " << button.y() << "+" << button.height()
                                                   << " in page " << viewport.y() << "+" << viewport.height();
            EXPECT_TRUE(w.rect().contains(viewport)) << "page bottom " << viewport.bottom() << " in " << w.height();
            EXPECT_GE(clear->height(), clear->sizeHint().height());
        }
    }
}

TEST_F(WindowLayoutTest, TheSummaryEmptyStateIsShownWhole) {
    auto& w = open();
    w.select(MainTab::history);
    for (QSize size : {QSize(860, 560), QSize(720, 460)}) {
        w.resize(size);
        pump();
        QLabel* empty = nullptr;
        for (auto* l : w.currentPage()->findChildren<QLabel*>())
            if (l->isVisibleTo(&w) && l->text().startsWith("No dictations")) empty = l;
        ASSERT_NE(empty, nullptr);
        // Its lines fit the label: nothing cut at the top or bottom.
        EXPECT_GE(empty->height(), empty->heightForWidth(empty->width()));
        const QRect inWindow(empty->mapTo(&w, QPoint(0, 0)), empty->size());
        EXPECT_TRUE(w.rect().contains(inWindow));
    }
}

TEST_F(WindowLayoutTest, OnboardingStepsFitTheirWindow) {
    // A keyboard with the Globe key first (whatever the display's map holds), then one without.
    Shortcut::setKeyboardLayout(std::make_shared<platform::MemoryKeyboardLayout>());
    platform::ManualMainQueue main;
    platform::NotificationCenter localCenter{&main};
    AppState localState{&main};
    localState.warm.set({WarmProgress::Phase::ready, 1.0});
    auto clock = std::make_shared<platform::VirtualClock>();
    OnboardingServices services{[] { return MicAccess::granted; }, [] {}, [] { return true; }, [] {},
                                [](const std::string&) {}, [] {}};
    QWidget shell;
    shell.setFixedSize(560, 540);
    auto* layout = new QVBoxLayout(&shell);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new OnboardingView(std::make_unique<OnboardingFlow>(localState, true, services, clock, &main, &localCenter),
                                    &shell);
    layout->addWidget(view);
    shell.show();
    pump();
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        while (view->flow().step() < step) {
            const int before = view->flow().step();
            view->flow().pressContinue();
            main.drain();
            pump();
            ASSERT_GT(view->flow().step(), before) << "Continue did not move on";
        }
        ASSERT_EQ(view->flow().step(), step);
        pump();
        const auto faults = test::layoutFaults(shell);
        EXPECT_TRUE(faults.empty()) << test::joined(faults);
        const QImage image = test::saveScreenshot(shell, "onboarding-step" + std::to_string(step));
        // The step badge is an icon, not the symbol's name written out.
        auto* badge = view->card()->findChild<QLabel*>("badge");
        ASSERT_NE(badge, nullptr);
        EXPECT_TRUE(badge->text().isEmpty()) << badge->text().toStdString();
        ASSERT_FALSE(badge->pixmap().isNull());
        EXPECT_GT(test::colourCount(badge->pixmap().toImage()), 4);
        // The step bar shows every step title whole.
        const QRect bar(view->stepBar()->mapTo(&shell, QPoint(0, 0)), view->stepBar()->size());
        EXPECT_TRUE(shell.rect().contains(bar));
        EXPECT_LE(view->stepBar()->sizeHint().width(), view->stepBar()->width());
        EXPECT_FALSE(test::isBlank(image, bar));
    }
    // The other states a card can be in: each fits as well.
    auto fits = [&](const char* shot) {
        main.drain();
        pump();
        pump();
        const auto faults = test::layoutFaults(shell);
        EXPECT_TRUE(faults.empty()) << shot << ": " << test::joined(faults);
        test::saveScreenshot(shell, shot);
    };
    auto layoutWithoutGlobe = std::make_shared<platform::MemoryKeyboardLayout>();
    layoutWithoutGlobe->remove(Shortcut::globe().keyCode);
    Shortcut::setKeyboardLayout(layoutWithoutGlobe);
    struct Reset {
        ~Reset() { Shortcut::setKeyboardLayout(nullptr); }
    } reset;
    view->flow().pressBack();
    view->flow().pressBack();
    ASSERT_EQ(view->flow().step(), 2);
    view->flow().setTrigger("fn");
    fits("onboarding-step2-no-globe-key");
    view->flow().setTrigger("custom");
    fits("onboarding-step2-custom");
    // Without the Globe key the step is left once a shortcut is recorded.
    Shortcut::setStored(Shortcut{61, 0, true});
    main.drain();
    view->flow().pressContinue();
    localState.warm.set({WarmProgress::Phase::downloading, 0.4});
    fits("onboarding-step3-downloading");
    localState.warm.set({WarmProgress::Phase::ready, 1.0});
    view->flow().pressContinue();
    main.drain();
    pump();
    ASSERT_EQ(view->flow().step(), 4);
    // After the first words in the try box the last card becomes "That's it", with a longer text:
    // the card, its text and the box all stay whole above the footer.
    view->flow().setTryText("Hello from the try box");
    main.drain();
    pump();
    pump();
    ASSERT_EQ(view->flow().card().title, "That's it");
    const auto faults = test::layoutFaults(shell);
    EXPECT_TRUE(faults.empty()) << test::joined(faults);
    test::saveScreenshot(shell, "onboarding-step4-tried");
    auto* box = view->findChild<QPlainTextEdit*>();
    ASSERT_NE(box, nullptr);
    const QRect boxRect(box->mapTo(&shell, QPoint(0, 0)), box->size());
    const QRect cardRect(view->card()->mapTo(&shell, QPoint(0, 0)), view->card()->size());
    EXPECT_TRUE(shell.rect().contains(boxRect));
    EXPECT_TRUE(shell.rect().contains(cardRect));
    EXPECT_GE(box->height(), box->minimumSizeHint().height());
    for (QPushButton* w : view->findChildren<QPushButton*>())
        if (w->isVisible()) {
            const QRect button(w->mapTo(&shell, QPoint(0, 0)), w->size());
            EXPECT_FALSE(button.intersects(boxRect)) << w->text().toStdString();
            EXPECT_FALSE(button.intersects(cardRect) && !cardRect.contains(button)) << w->text().toStdString();
        }
}

TEST_F(WindowLayoutTest, TheCheatSheetShowsEveryRowWhole) {
    CheatsheetWindow::show();
    QWidget* sheet = CheatsheetWindow::window();
    ASSERT_NE(sheet, nullptr);
    pump();
    EXPECT_EQ(sheet->width(), 460);
    const auto faults = test::layoutFaults(*sheet);
    EXPECT_TRUE(faults.empty()) << test::joined(faults);
    // The whole content is inside the window: its last row ends above the bottom edge.
    int lowest = 0;
    for (auto* l : sheet->findChildren<QLabel*>())
        if (l->isVisibleTo(sheet)) lowest = std::max(lowest, l->mapTo(sheet, QPoint(0, l->height())).y());
    EXPECT_LE(lowest, sheet->height());
    EXPECT_GE(sheet->height(), sheet->minimumSizeHint().height());
    test::saveScreenshot(*sheet, "cheatsheet");
    delete sheet;
}

// No network and no local model set: the first-run window's model step and the main window's
// footer show their short forms whole, with the whole text behind them as tooltips.
TEST_F(WindowLayoutTest, TheOfflineModelStepAndFooterShowTheirShortTextWhole) {
    Shortcut::setKeyboardLayout(std::make_shared<platform::MemoryKeyboardLayout>());  // with the Globe key
    struct Reset {
        ~Reset() { Shortcut::setKeyboardLayout(nullptr); }
    } reset;
    const fs::path folder = "/home/a-user-with-a-rather-long-name/.local/share/Ostrel/Models/parakeet-tdt-0.6b-v2";
    const SpeechModelUnavailable error(
        folder, std::make_exception_ptr(ostrel::DomainError::url(ostrel::DomainError::cannotFindHostCode,
                                                                 "A server with the specified hostname could not be found.")));
    const std::string whole = error.what();
    ASSERT_NE(whole.find(folder.string()), std::string::npos);
    ASSERT_NE(whole.find("--model-dir DIR"), std::string::npos);

    platform::ManualMainQueue main;
    platform::NotificationCenter localCenter{&main};
    AppState localState{&main};
    localState.warm.set({WarmProgress::Phase::checking, 0.0});
    localState.warmErrorBrief.set(WarmErrorBrief{error.brief(), error.advice()});
    localState.warmError.set(whole);
    main.drain();
    auto clock = std::make_shared<platform::VirtualClock>();
    OnboardingServices services{[] { return MicAccess::granted; }, [] {}, [] { return true; }, [] {},
                                [](const std::string&) {}, [] {}};
    QWidget shell;
    shell.setFixedSize(560, 540);
    auto* layout = new QVBoxLayout(&shell);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new OnboardingView(
        std::make_unique<OnboardingFlow>(localState, false, services, clock, &main, &localCenter), &shell);
    layout->addWidget(view);
    shell.show();
    pump();
    while (view->flow().step() < 3) {
        view->flow().pressContinue();
        main.drain();
        pump();
    }
    pump();
    const auto faults = test::layoutFaults(shell);
    EXPECT_TRUE(faults.empty()) << test::joined(faults);
    const QImage image = test::saveScreenshot(shell, "onboarding-model-offline");
    auto* text = view->card()->findChild<QLabel*>("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), error.advice());
    EXPECT_EQ(text->toolTip().toStdString(), whole);
    EXPECT_NE(error.advice().find("--model-dir DIR"), std::string::npos);
    // The advice is laid out whole inside the card, the card and the footer inside the window.
    const QRect textRect(text->mapTo(&shell, QPoint(0, 0)), text->size());
    const QRect cardRect(view->card()->mapTo(&shell, QPoint(0, 0)), view->card()->size());
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_TRUE(cardRect.contains(textRect));
    EXPECT_TRUE(shell.rect().contains(cardRect));
    auto* retry = view->card()->findChild<QPushButton*>("action");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text().toStdString(), "Retry");
    EXPECT_TRUE(cardRect.contains(QRect(retry->mapTo(&shell, QPoint(0, 0)), retry->size())));
    const QRect footer(view->primaryButton()->mapTo(&shell, QPoint(0, 0)), view->primaryButton()->size());
    EXPECT_TRUE(shell.rect().contains(footer));
    EXPECT_LE(cardRect.bottom(), footer.top());
    // The text is drawn: more than the background in its area, down to its last line.
    EXPECT_GT(test::colourCount(image, textRect), 4);
    const int lineHeight = text->fontMetrics().lineSpacing();
    EXPECT_FALSE(test::isBlank(image, QRect(textRect.left(), textRect.bottom() - lineHeight, textRect.width(), lineHeight)));

    // The main window's footer, at the window's smallest size: the short line whole.
    window = std::make_unique<MainWindow>(
        MainWindowContext{localState, *history, *dictionary, *recordings, nullptr, packs.get(), &center});
    window->show();
    window->resize(720, 460);
    pump();
    main.drain();
    pump();
    auto* footerLabel = window->findChild<StatusFooter*>()->findChild<QLabel*>();
    ASSERT_NE(footerLabel, nullptr);
    EXPECT_EQ(footerLabel->text().toStdString(), error.brief());
    EXPECT_EQ(footerLabel->toolTip().toStdString(), whole);
    EXPECT_LE(footerLabel->fontMetrics().horizontalAdvance(footerLabel->text()), footerLabel->contentsRect().width());
    test::saveScreenshot(*window, "main-footer-offline");
    window.reset();  // before the state it shows
}
