// The widget tests run with a real QApplication (offscreen platform) whose
// event loop is the main queue, as in the desktop application.
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "ui/QtMainBackend.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    auto backend = std::make_shared<ratemark::ui::QtMainBackend>();
    ratemark::dispatch::setMainBackend(backend);
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    backend->stop();
    ratemark::dispatch::shutdown();
    return rc;
}
