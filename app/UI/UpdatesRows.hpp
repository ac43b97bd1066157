#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace platform {
class Updater;
}

namespace wendlow {

// The update rows of the Settings page: the application icon, the wordmark and the status
// text ("Version 1.2 · checked yesterday"), the "Check for Updates…" button, and, only when
// updating is configured, the automatic-check switch and its explanation. The automatic
// switch and the last check are read once from the updater when the rows are built.
class UpdatesRows : public QWidget {
    Q_OBJECT
public:
    using TimePoint = std::chrono::system_clock::time_point;
    struct Services {
        platform::Updater* updater = nullptr;  // the shared updater's controller when null
        std::optional<bool> configured;        // Updater::isConfigured() when absent
        // Starts a user-initiated check with the updater's own result window (off the main
        // thread); the application's check by default.
        std::function<void()> check;
        std::function<TimePoint()> now;  // the system clock by default
    };
    explicit UpdatesRows(QWidget* parent = nullptr);
    UpdatesRows(QWidget* parent, Services services);

    // "Version " + version, and " · checked " + the relative time of the last check when
    // configured and one is known.
    static std::string statusText(const std::string& version, bool configured, std::optional<TimePoint> lastCheck,
                                  TimePoint now);
    // A relative date with named days and wide units: "now", "5 minutes ago", "yesterday".
    static std::string relative(TimePoint when, TimePoint now);
    // The explanation under the switch, naming the web site's host.
    static std::string explanation(const std::string& host);

    QLabel* status() const { return status_; }
    QPushButton* checkButton() const { return check_; }
    QCheckBox* automaticSwitch() const { return automatic_; }

private:
    void refreshStatus();
    Services services_;
    bool configured_;
    std::optional<TimePoint> lastCheck_;
    QLabel* status_ = nullptr;
    QPushButton* check_ = nullptr;
    QCheckBox* automatic_ = nullptr;
};

}  // namespace wendlow
