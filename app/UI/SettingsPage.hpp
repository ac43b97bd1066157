#pragma once

#include "app/UI/SettingsModel.hpp"

#include <QPointer>
#include <QScrollArea>

#include <memory>

class QComboBox;
class QCheckBox;
class QLabel;
class QTimer;

namespace wendlow {

class LegalNoticesView;
class MicMeter;
class PillPreview;

// The Settings tab of the main window: one grouped form of every preference, the
// microphone choice with its test meter, open at login, help links, the diagnostics copy
// and the legal notices. Each control writes its preference at once.
class SettingsPage : public QScrollArea {
    Q_OBJECT
public:
    // Services left empty take the machine's own (microphone, autostart entry, clipboard).
    explicit SettingsPage(AppState& state, QWidget* parent = nullptr, SettingsModel::Services services = {});
    ~SettingsPage() override;

    SettingsModel& model() { return *model_; }
    // Finds a control by its visible label (tests and the accessibility tree use the same names).
    QWidget* control(const QString& objectName) const;

    // The legal-notices sheet while it is shown (opened by "Legal notices", closed by Done).
    LegalNoticesView* legalNotices() const;
    // The diagnostics report; the application installs the real one.
    static inline std::function<std::string(AppState&)> diagnosticsReport;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void refreshInputRows();
    // A preference changed, here or elsewhere: what the page shows follows it.
    void followStored(const std::string& key);
    // Whether the controls show something other than what is stored under `key`.
    bool showsOtherThanStored(const std::string& key) const;

    std::unique_ptr<SettingsModel> model_;
    QWidget* content_ = nullptr;
    QComboBox* input_ = nullptr;
    MicMeter* meter_ = nullptr;
    QLabel* micNote_ = nullptr;
    PillPreview* preview_ = nullptr;
    QTimer* deviceTimer_ = nullptr;
    bool advanced_ = false;
    bool rebuildPending_ = false;
    platform::Subscription defaultsChanged_;
    QPointer<LegalNoticesView> legal_;
};

}  // namespace wendlow
