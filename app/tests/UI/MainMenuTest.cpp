#include "app/UI/MainMenu.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <cstdlib>

using namespace wendlow;
using Action = MainMenu::Action;

namespace {

std::vector<std::string> titles(const MainMenu::Menu& m) {
    std::vector<std::string> out;
    for (const auto& i : m.items) out.push_back(i.separator() ? "-" : i.title + (i.key.empty() ? "" : " " + i.key));
    return out;
}

TEST(MainMenuModel, FourMenusInOrderWithTheirItems) {
    const auto menus = MainMenu::model("Quillo", std::nullopt, std::nullopt);
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_EQ(menus[0].title, "");
    EXPECT_EQ(titles(menus[0]),
              (std::vector<std::string>{"Check for Updates\u2026", "Settings\u2026 ,", "-", "Hide Quillo h", "Quit Quillo q"}));
    EXPECT_EQ(menus[1].title, "Edit");
    EXPECT_EQ(titles(menus[1]), (std::vector<std::string>{"Undo z", "Redo Z", "-", "Cut x", "Copy c", "Paste v",
                                                         "Delete", "Select All a"}));
    EXPECT_EQ(menus[2].title, "Help");
    EXPECT_TRUE(menus[2].items.empty()) << "no addresses, no help items (and no \"?\" key)";
    EXPECT_EQ(titles(menus[3]), (std::vector<std::string>{"Close w", "Minimize m"}));
}

TEST(MainMenuModel, HelpItemsOnlyForSetAddresses) {
    EXPECT_EQ(titles(MainMenu::model("W", "https://w.example", std::nullopt)[2]), std::vector<std::string>{"W Help ?"});
    EXPECT_EQ(titles(MainMenu::model("W", std::nullopt, "https://src")[2]), std::vector<std::string>{"Source Code"});
}

TEST(MainMenuModel, HelpAddressAppendsSupportAsAPathComponent) {
    EXPECT_EQ(MainMenu::helpAddress("https://w.example"), "https://w.example/support");
    EXPECT_EQ(MainMenu::helpAddress("https://w.example/"), "https://w.example/support");
    EXPECT_EQ(MainMenu::helpAddress("https://w.example/app"), "https://w.example/app/support");
    EXPECT_EQ(MainMenu::helpAddress("https://w.example/app/"), "https://w.example/app/support");
}

TEST(MainMenuModel, ShortcutsUseControlAndShiftForCapitals) {
    EXPECT_EQ(MainMenu::shortcutText("z"), "Ctrl+Z");
    EXPECT_EQ(MainMenu::shortcutText("Z"), "Ctrl+Shift+Z");
    EXPECT_EQ(MainMenu::shortcutText(","), "Ctrl+,");
    EXPECT_EQ(MainMenu::shortcutText(""), "");
}

TEST(MainMenuQt, InstallOnceAndReplaceAMenuWithoutEdit) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QMenuBar bar;
    bar.addMenu("Other")->addAction("stray");
    std::vector<Action> performed;
    EXPECT_TRUE(MainMenu::install(bar, [&](Action a) { performed.push_back(a); }));
    ASSERT_EQ(bar.actions().size(), 4);
    EXPECT_EQ(bar.actions()[1]->menu()->title(), "Edit");
    EXPECT_FALSE(MainMenu::install(bar, {}));
    EXPECT_EQ(bar.actions().size(), 4);
    const auto settings = bar.actions()[0]->menu()->actions()[1];
    EXPECT_EQ(settings->shortcut().toString(), "Ctrl+,");
    settings->trigger();
    EXPECT_EQ(performed, std::vector<Action>{Action::showSettings});
    // This build has no update feed: the item is there, and disabled, as in the tray and Settings.
    const auto updates = bar.actions()[0]->menu()->actions()[0];
    EXPECT_EQ(updates->text().toStdString(), "Check for Updates\u2026");
    EXPECT_FALSE(updates->isEnabled());
    // The application's own items are left to it; the editing and window items are Qt's.
    for (Action own : {Action::checkForUpdates, Action::showSettings, Action::openHelp, Action::openSource})
        EXPECT_FALSE(MainMenu::performStandard(own)) << static_cast<int>(own);
    for (Action standard : {Action::undo, Action::redo, Action::cut, Action::copy, Action::paste,
                            Action::deleteSelection, Action::selectAll, Action::close, Action::minimize})
        EXPECT_TRUE(MainMenu::performStandard(standard)) << static_cast<int>(standard);
}

}  // namespace
