#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/SessionController.h"

namespace ratemark {

class StreamTest;
struct PhaseSide;

// Which way a phase moves data.
enum class Direction { download, upload };

// One measuring stretch of a run in one direction, the pretest's or the
// phase's: opens the streams, samples the class byte counter every 250 ms until
// the stretch ends, waits for its streams and keeps the figures in the run's
// values. What the directions do differently is data chosen by the direction;
// the steps around the stretch (screens, pauses) stay with the controller.
class PhaseRunner {
public:
    enum class Stage { pretest, phase };

    PhaseRunner(SessionController& session, SessionController::RunValues& v, Direction direction, Stage stage);
    ~PhaseRunner();
    PhaseRunner(const PhaseRunner&) = delete;
    PhaseRunner& operator=(const PhaseRunner&) = delete;

    // True when the list is empty or none of its streams still runs.
    static bool allEnded(const std::vector<std::shared_ptr<StreamTest>>& streams);

    // Notes the interface's packet counters the phase's differences start from.
    void markPacketCounters();
    // The stretch's time limit, and its figure back to 0.
    void begin(std::int32_t maxTestTimeMs, std::int32_t maxTestTimeSeconds);
    // Opens `count` first-interface streams, logging the servers chosen, and starts them.
    void open(std::int32_t count);
    // Waits for the first data, samples until the stretch ends and waits for
    // the streams. False when no data came or every stream was lost early.
    bool measure();
    // Packet differences, CPU and memory over the phase.
    void closePhaseFigures();
    // The phase's end in the log: failure lines, then its speeds.
    void logPhaseEnd();

    // The pretest in this direction, `count` streams to begin with.
    bool runPretest(std::int32_t count);

private:
    static PhaseSide sideOf(Direction direction, Stage stage, SessionController::RunValues& v);
    std::shared_ptr<StreamTest> openStream(bool secondInterface, bool logChoice);
    void logServerChoice(const ApiServerItemPtr& server);
    bool waitForFirstData();
    // One sample; false when the stretch must end now.
    bool takeSample(std::int32_t& k, std::chrono::steady_clock::time_point pretestEnd);
    void onSpeed(double current);
    void scaleDownloadStreams(double current);
    void onSecondInterface();
    void waitForStreams();
    std::string streamCounts() const;

    SessionController& session_;
    SessionController::RunValues& v_;
    const Direction direction_;
    const Stage stage_;
    std::unique_ptr<PhaseSide> side_;
    bool gotData_ = false;
    std::optional<double> lostAt_;  // s into the phase when every stream had ended early
};

}  // namespace ratemark
