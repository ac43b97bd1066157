#pragma once

#include "app/UI/StylePreview.hpp"
#include "platform/Signal.hpp"

#include <QScrollArea>

#include <functional>
#include <string>

class QLabel;
class QTimer;

namespace wendlow {

// The Style tab of the main window: the writing-style preferences and cleanup switches,
// the on-device model's status, and at the top the sample utterance beside what the
// current settings make of it. Each control writes its preference at once.
class StylePage : public QScrollArea {
    Q_OBJECT
public:
    explicit StylePage(QWidget* parent = nullptr);
    ~StylePage() override;
    // The "You get" text shown now.
    QString previewText() const;
    QWidget* control(const QString& objectName) const;

    // The on-device model's status; the application installs the real reading.
    static inline std::function<SmartStatusRow()> smartStatus;

private:
    void rebuild();
    void refreshPreview();
    // A preference changed, here or elsewhere: the controls follow what is stored.
    void followStored();
    // The stored values the page's controls show, as one text.
    static std::string storedSignature();
    std::string shown_;
    bool rebuildPending_ = false;
    platform::Subscription defaultsChanged_;
    QWidget* content_ = nullptr;
    QLabel* preview_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    std::string statusKey_;
};

}  // namespace wendlow
