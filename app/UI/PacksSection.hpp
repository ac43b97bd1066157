#pragma once

#include "app/UI/PackCatalog.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QCheckBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace wendlow {

// The word packs of the Dictionary page: built-in packs first, then imported ones, each
// with its term count and switch; imported ones can be removed; "Import a list…" opens a
// short guide and then a file chooser.
class PacksSection : public QWidget {
    Q_OBJECT
public:
    // Picks the text file to import; none when cancelled.
    using ChooseFile = std::function<std::optional<std::filesystem::path>()>;

    explicit PacksSection(PackCatalog& catalog, ChooseFile choose = {}, QWidget* parent = nullptr);

    // What is shown.
    const std::vector<PackCatalog::Pack>& packs() const { return packs_; }
    const std::set<std::string>& enabled() const { return enabled_; }
    std::optional<QString> importError() const;
    QCheckBox* switchFor(const std::string& id) const;
    QToolButton* removeButtonFor(const std::string& id) const;
    QString countTextFor(const std::string& id) const;
    QPushButton* importButton() const { return import_; }
    bool guideShown() const;
    QWidget* guide() const { return guide_; }

    // Actions, as the controls run them.
    void setEnabled(const PackCatalog::Pack& pack, bool on);
    void remove(const PackCatalog::Pack& pack);
    void showGuide();
    void importList();  // closes the guide, then asks for the file and imports it

private:
    void reload();
    void rebuildRows();
    QWidget* buildGuide();

    PackCatalog& catalog_;
    ChooseFile choose_;
    std::vector<PackCatalog::Pack> packs_;
    std::set<std::string> enabled_;
    std::optional<std::string> importError_;

    QVBoxLayout* rowsBox_ = nullptr;
    QWidget* rows_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* import_ = nullptr;
    QWidget* guide_ = nullptr;
};

}  // namespace wendlow
