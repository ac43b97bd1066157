#pragma once

#include "platform/MainQueue.hpp"

#include <QObject>
#include <thread>

namespace wendlow {

// The main queue of the running application: jobs run on the Qt event loop's thread, in
// the order they were posted. Create it on the GUI thread after QApplication.
class QtMainQueue final : public platform::MainQueue {
public:
    QtMainQueue();
    void post(Job job) override;
    bool isMainThread() const override;

private:
    QObject context_;
    std::thread::id thread_;
};

}  // namespace wendlow
