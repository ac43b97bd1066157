#pragma once

#include "app/UI/MicMeterModel.hpp"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace wendlow {

// The microphone test control: a 200 × 8 level meter with a falling peak marker, the
// message line under it and the "Test" / "Stop" button.
class MicMeter : public QWidget {
    Q_OBJECT
public:
    // `input` null: the machine's microphone.
    explicit MicMeter(const std::string& deviceUID, std::shared_ptr<platform::AudioInput> input = nullptr,
                      QWidget* parent = nullptr);
    ~MicMeter() override;
    void setDeviceUID(const std::string& uid);
    MicMeterModel& model() { return *model_; }
    QPushButton* button() const { return button_; }
    QLabel* errorLabel() const { return error_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    std::unique_ptr<MicMeterModel> model_;
    QWidget* bar_;
    QLabel* error_;
    QPushButton* button_;
};

// The machine's audio input, opened on first use and kept.
std::shared_ptr<platform::AudioInput> machineAudioInput();

}  // namespace wendlow
