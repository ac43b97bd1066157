#include "app/UI/QtMainQueue.hpp"

#include <QMetaObject>

namespace wendlow {

QtMainQueue::QtMainQueue() : thread_(std::this_thread::get_id()) {}

void QtMainQueue::post(Job job) {
    // A queued invocation on an object of the GUI thread keeps posting order.
    QMetaObject::invokeMethod(&context_, std::move(job), Qt::QueuedConnection);
}

bool QtMainQueue::isMainThread() const { return std::this_thread::get_id() == thread_; }

}  // namespace wendlow
