#include "app/UI/MainMenu.hpp"

#include "app/Support/Brand.hpp"
#include "app/Support/Updater.hpp"
#include "app/UI/EditCommandTarget.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <QWidget>

#include <cctype>

namespace wendlow {

std::vector<MainMenu::Menu> MainMenu::model(const std::string& name, const std::optional<std::string>& website,
                                            const std::optional<std::string>& sourceURL) {
    std::vector<Menu> menus;
    menus.push_back({"",
                     {{"Check for Updates\u2026", "", Action::checkForUpdates},
                      {"Settings\u2026", ",", Action::showSettings},
                      {"", "", Action::close},
                      {"Hide " + name, "h", Action::hide},
                      {"Quit " + name, "q", Action::quit}}});
    menus.push_back({"Edit",
                     {{"Undo", "z", Action::undo},
                      {"Redo", "Z", Action::redo},
                      {"", "", Action::close},
                      {"Cut", "x", Action::cut},
                      {"Copy", "c", Action::copy},
                      {"Paste", "v", Action::paste},
                      {"Delete", "", Action::deleteSelection},
                      {"Select All", "a", Action::selectAll}}});
    Menu help{"Help", {}};
    if (website) help.items.push_back({name + " Help", "?", Action::openHelp});
    if (sourceURL) help.items.push_back({"Source Code", "", Action::openSource});
    menus.push_back(help);
    menus.push_back({"Window", {{"Close", "w", Action::close}, {"Minimize", "m", Action::minimize}}});
    return menus;
}

std::string MainMenu::helpAddress(const std::string& website) {
    QUrl url(QString::fromStdString(website));
    QString path = url.path();
    if (!path.endsWith('/')) path += '/';
    url.setPath(path + "support");
    return url.toString().toStdString();
}

std::string MainMenu::shortcutText(const std::string& key) {
    if (key.empty()) return {};
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (key.size() == 1 && std::isupper(c)) return "Ctrl+Shift+" + key;
    if (key.size() == 1 && std::isalpha(c)) return "Ctrl+" + std::string(1, static_cast<char>(std::toupper(c)));
    return "Ctrl+" + key;
}

bool MainMenu::hasEditMenu(const QMenuBar& bar) {
    for (QAction* a : bar.actions())
        if (a->menu() && a->menu()->title() == QStringLiteral("Edit")) return true;
    return false;
}

bool MainMenu::install(QMenuBar& bar, std::function<void(Action)> perform) {
    if (hasEditMenu(bar)) return false;
    bar.clear();
    for (const auto& menu : model(Brand::name(), Brand::website(), Brand::sourceURL())) {
        // The application menu has no title of its own; the menu bar shows the name.
        QMenu* m = bar.addMenu(menu.title.empty() ? QString::fromStdString(Brand::name())
                                                  : QString::fromStdString(menu.title));
        if (menu.title.empty()) m->setObjectName("applicationMenu");
        for (const auto& item : menu.items) {
            if (item.separator()) {
                m->addSeparator();
                continue;
            }
            QAction* a = m->addAction(QString::fromStdString(item.title));
            if (!item.key.empty()) a->setShortcut(QKeySequence(QString::fromStdString(shortcutText(item.key))));
            const Action action = item.action;
            // As in the tray menu and Settings: no update check without an update feed.
            if (action == Action::checkForUpdates) a->setEnabled(Updater::isConfigured());
            QObject::connect(a, &QAction::triggered, &bar, [perform, action] {
                if (perform) perform(action);
            });
        }
    }
    return true;
}

namespace {

// Runs an editing command on the focused widget or the nearest widget above it that takes it:
// a text field by its own slot ("copy", "selectAll"), a page by its EditCommandTarget.
void edit(const char* slot, void (EditCommandTarget::*command)()) {
    QWidget* w = QApplication::focusWidget();
    if (!w && QApplication::activeWindow()) w = QApplication::activeWindow();
    const QByteArray signature = QByteArray(slot) + "()";
    for (; w; w = w->parentWidget()) {
        // Delete has no slot in the text fields: it removes their selection.
        if (command == &EditCommandTarget::deleteCommand) {
            if (auto* line = qobject_cast<QLineEdit*>(w)) {
                line->del();
                return;
            }
            if (auto* text = qobject_cast<QTextEdit*>(w)) {
                text->textCursor().removeSelectedText();
                return;
            }
            if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
                plain->textCursor().removeSelectedText();
                return;
            }
        }
        if (w->metaObject()->indexOfMethod(signature.constData()) >= 0) {
            QMetaObject::invokeMethod(w, slot);
            return;
        }
        if (auto* target = dynamic_cast<EditCommandTarget*>(w)) {
            if (command) (target->*command)();
            return;
        }
    }
}

}  // namespace

bool MainMenu::performStandard(Action action) {
    switch (action) {
        case Action::undo: edit("undo", nullptr); return true;
        case Action::redo: edit("redo", nullptr); return true;
        case Action::cut: edit("cut", nullptr); return true;
        case Action::copy: edit("copy", &EditCommandTarget::copyCommand); return true;
        case Action::paste: edit("paste", nullptr); return true;
        case Action::deleteSelection: edit("del", &EditCommandTarget::deleteCommand); return true;
        case Action::selectAll: edit("selectAll", &EditCommandTarget::selectAllCommand); return true;
        case Action::close:
            if (QWidget* w = QApplication::activeWindow()) w->close();
            return true;
        case Action::minimize:
            if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
            return true;
        case Action::hide:
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) w->hide();
            return true;
        case Action::quit: QApplication::quit(); return true;
        default: return false;
    }
}

}  // namespace wendlow
