#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <optional>

#include "session/SessionView.h"

namespace ratemark::ui {

class MainTabViewController;

// Walks a window through one measurement as a user would (privacy, location,
// environment check, start) and prints its figures as one JSON line on `out`,
// then quits the application. For benchmarks and demos that compare the window
// with the CLI; the window is used exactly as when a person clicks.
//
// Also reports how busy the main thread was during each phase: its CPU time
// (CLOCK_THREAD_CPUTIME_ID, read on the main thread itself) over the phase's
// wall time.
class UnattendedRun final : public QObject {
    Q_OBJECT
  public:
    UnattendedRun(MainTabViewController& window, std::FILE* out,
                  std::chrono::seconds timeout = std::chrono::seconds(900));

    // Main queue: the window tells of each phase as the session announces it.
    void phaseStarted(RunPhase phase);

  private:
    struct PhaseLoad {
        double wallSeconds = 0;
        double cpuSeconds = 0;
    };

    void step();
    void closePhase();
    void finish(int status);

    MainTabViewController& window_;
    std::FILE* out_;
    QTimer timer_;
    std::chrono::steady_clock::time_point deadline_;
    bool loadStarted_ = false;
    bool testStarted_ = false;
    bool runSeen_ = false;
    bool done_ = false;
    RunPhase phase_ = RunPhase::none;
    double phaseWallStart_ = 0;
    double phaseCpuStart_ = 0;
    std::optional<PhaseLoad> download_;
    std::optional<PhaseLoad> upload_;
};

}  // namespace ratemark::ui
