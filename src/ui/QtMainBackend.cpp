#include "ui/QtMainBackend.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace ratemark::ui {

QtMainBackend::QtMainBackend() = default;

void QtMainBackend::post(dispatch::Job job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!running_ || app == nullptr) return;
    // A queued invocation on the application object: runs on its thread, in
    // posting order, once the event loop gets to it.
    QMetaObject::invokeMethod(app, [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

bool QtMainBackend::isCurrent() const {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool QtMainBackend::isRunning() const {
    return running_ && QCoreApplication::instance() != nullptr;
}

}  // namespace ratemark::ui
