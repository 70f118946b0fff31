// ratemark: the desktop window over the measurement session.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Dispatch.h"
#include "platform/LanguageTexts.h"
#include "state/ProgramGlobalVars.h"
#include "ui/Images.h"
#include "ui/MainTabViewController.h"
#include "ui/QtMainBackend.h"
#include "ui/UnattendedRun.h"

using namespace ratemark;

namespace {

constexpr const char* kUsage =
    "usage: ratemark [--lang pl|en]\n"
    "The service address comes from RATEMARK_API_URL when set; the language\n"
    "otherwise from LANGUAGE, LC_ALL, LC_MESSAGES or LANG.\n";

// SIGINT/SIGTERM end the event loop like the close button, so the window
// lets a start-up or run in flight finish its part first.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte = 0;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed terminal or pipe on stdout/stderr must not end a run in flight.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ratemark"));
    QApplication::setDesktopFileName(QStringLiteral("ratemark"));

    // Qt has taken its own options out of argv by now.
    const QStringList args = QApplication::arguments();
    // Not in the usage: benchmarks compare one unattended measurement with the CLI's.
    bool measureOnce = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--lang") && i + 1 < args.size() &&
            (args[i + 1] == QLatin1String("pl") || args[i + 1] == QLatin1String("en"))) {
            const std::string lang = args[++i].toStdString();
            ProgramGlobalVars::sharedInstance().lang.set(lang);
            texts::setCurrentLanguage(lang);
        } else if (arg == QLatin1String("--measure-once")) {
            measureOnce = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "ratemark: unknown argument %s\n%s", arg.toLocal8Bit().constData(),
                         kUsage);
            return 2;
        }
    }
    QApplication::setWindowIcon(ui::uiIcon("ratemark"));
    quitOnSignals(app);

    // Every session callback and timer runs on this event loop from here on.
    auto backend = std::make_shared<ui::QtMainBackend>();
    dispatch::setMainBackend(backend);
    int status = 0;
    {
        ui::MainTabViewController window;
        std::unique_ptr<ui::UnattendedRun> unattended;
        if (measureOnce) {
            unattended = std::make_unique<ui::UnattendedRun>(window, stdout);
            window.setRunPhaseObserver(
                [run = unattended.get()](RunPhase phase) { run->phaseStarted(phase); });
        }
        window.show();
        status = QApplication::exec();
        window.setRunPhaseObserver({});
    }
    backend->stop();
    dispatch::shutdown();
    return status;
}
