#pragma once

#include "app/UI/PacksSection.hpp"
#include "platform/Signal.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QListWidget;
class QStackedWidget;

namespace wendlow {

class DictionaryStore;
class Placeholder;

// The Dictionary page: the add field, the user's terms (or the empty state), the word
// packs and the note on where the list takes effect.
class DictionaryView : public QWidget {
    Q_OBJECT
public:
    // `packs` may be null while no word-pack catalogue is available: the section is left out.
    DictionaryView(DictionaryStore& dictionary, PackCatalog* packs = nullptr, PacksSection::ChooseFile choose = {},
                   QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QListWidget* list() const { return list_; }
    Placeholder* emptyState() const { return empty_; }
    PacksSection* packsSection() const { return packs_; }
    bool showsEmptyState() const;
    // The terms in the list, in order.
    QStringList shownTerms() const;
    std::optional<std::string> selection() const;

    // Actions, as the controls run them.
    void add();
    void removeTerm(const std::string& term);  // a row's remove button
    void deleteSelection();                    // the Delete command

protected:
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void updateAddEnabled();

    DictionaryStore& dictionary_;
    platform::Subscription subscription_;
    QLineEdit* field_ = nullptr;
    QPushButton* add_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListWidget* list_ = nullptr;
    Placeholder* empty_ = nullptr;
    PacksSection* packs_ = nullptr;
};

}  // namespace wendlow
