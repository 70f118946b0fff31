/*
 * Runs one stretch of a speed test over a set of parallel streams: download or upload, pretest or
 * full phase. A PhaseSide built at construction binds the direction's stream-class functions and
 * the RunValues and global fields this stretch writes, so the methods stay free of direction
 * checks. A stretch runs begin, then open, then measure. measure waits for first data, samples
 * every 250 ms until the stop condition or a loss of all streams, waits for every stream to end,
 * and derives window rates from interface byte counters. markPacketCounters must precede
 * closePhaseFigures, which subtracts its baselines; logPhaseEnd writes the result.
 */
#include "session/PhaseRunner.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "platform/WaitFlag.h"
#include "probes/DownloadTest.h"
#include "probes/HostIcmpPinger.h"
#include "probes/UploadTest.h"
#include "records/ApiServerItem.h"
#include "session/SessionControllerRunValues.h"
#include "state/Guarded.h"

namespace ratemark {

namespace {

// The class-level side of one direction's streams: their shared counter,
// flag and limits.
struct StreamClass {
    // Each member points to a static function of DownloadTest or UploadTest, so one StreamClass
    // stands for every stream of a direction at once.
    bool (*checkStopCondition)();
    void (*setFlag)(bool);
    void (*cleanData)();
    void (*setMaxTestTime)(std::int32_t);
    void (*setMaxTestTimeInSeconds)(std::int32_t);
    std::int32_t (*maxThreads)();
    std::int64_t (*testDataSize)();
    double (*testStartTime)();
    std::int64_t (*prevTime)();
    void (*setPrevTime)(std::int64_t);
    double (*prevDataSize)();
    void (*setPrevDataSize)(double);
    void (*setCurrentSpeed)(double);
    void (*addToSpeedArray)(double);
    double (*averageSpeed)();
    void (*setAverageSpeed)(double);
};

// The initializer order must match StreamClass's field order exactly, since the braces fill the
// members by position.
template <class Test>
constexpr StreamClass streamClassOf() {
    return {&Test::checkStopCondition, &Test::setFlag,          &Test::cleanData,       &Test::setMaxTestTime,
            &Test::setMaxTestTimeInSeconds, &Test::CONFIG_MAX_THREADS_COUNT, &Test::getTestDataSize,
            &Test::getTestStartTime, &Test::getPrevTime, &Test::setPrevTime, &Test::getPrevDataSize,
            &Test::setPrevDataSize, &Test::setCurrentSpeed, &Test::addToSpeedArray, &Test::getAverageSpeed,
            &Test::setAverageSpeed};
}

std::shared_ptr<StreamTest> createDownload(const ApiServerItemPtr& server, std::int32_t nr, bool second) {
    return DownloadTest::create(server, nr, second);
}

// These adapters give both directions one creation signature; upload passes 0 for its extra
// parameter.
std::shared_ptr<StreamTest> createUpload(const ApiServerItemPtr& server, std::int32_t nr, bool second) {
    return UploadTest::create(server, nr, 0, second);
}

// Download reads its byte counter with no refresh step, while upload counts acknowledged bytes
// before each reading.
void noRefresh() {}

// The pretest has no time limit of its own (its phase time is 15000 s); this
// bounds it for a link whose average keeps growing by 5 % a sample.
constexpr auto kPretestSamplingLimit = std::chrono::seconds(15);

// Reads received and sent bytes of both interfaces. A reading before and after the sampling window
// gives the window rates.
RunMath::Counters readCounters(const std::string& interface1, const std::string& interface2) {
    RunMath::Counters c;
    c.received1 = DeviceInfoHelper::getInterfaceReceivedBytes(interface1);
    c.sent1 = DeviceInfoHelper::getInterfaceSentBytes(interface1);
    c.received2 = DeviceInfoHelper::getInterfaceReceivedBytes(interface2);
    c.sent2 = DeviceInfoHelper::getInterfaceSentBytes(interface2);
    return c;
}

}  // namespace

// Everything a stretch reads and writes that belongs to its direction and stage.
struct PhaseSide {
    const char* name;   // in log lines: "download"
    const char* label;  // in headline lines: "DOWNLOAD"
    const char* title;  // in diagnostics: "Download"
    StreamClass streams;
    void (*refreshCounter)();  // before each reading of the byte counter
    std::shared_ptr<StreamTest> (*create)(const ApiServerItemPtr&, std::int32_t nr, bool second);
    std::int64_t (*packetsMoved)(const std::string& interfaceID);
    // runStreams gathers every stream of the run, and phaseStreams only those of this stretch;
    // openStream appends each new stream to both.
    std::vector<std::shared_ptr<StreamTest>>& runStreams;
    std::vector<std::shared_ptr<StreamTest>>& phaseStreams;
    bool& dual;
    std::atomic<std::int32_t>& count1;
    std::atomic<std::int32_t>& count2;
    std::atomic<double>& figure;  // kbit/s of the stretch
    std::atomic<bool>& started;
    Guarded<std::shared_ptr<HostIcmpPinger>>& pinger;
    // Four window rates shared by both directions: download reads indexes 0 and 2, upload reads 1
    // and 3.
    std::array<double, 4>& rates;
    std::int64_t& loadedSum;
    std::int64_t& loadedCount;
    std::int64_t& resentBase;
    std::int64_t& movedBase;
    std::int64_t& retransmissions;
    std::int64_t& moved;
    double& cpu;
    double& mem;
    std::size_t rate1, rate2;  // this direction's counters in the window rates
    const char* rateTrailer;   // after the per-interface speed lines
};

// Most fields are chosen by direction alone; only figure and rates also depend on the stage. For
// example, an upload pretest writes preUploadResult and uploadPretestRates, but the same sentUp,
// cpuUpload and loaded sums as the upload phase.
PhaseSide PhaseRunner::sideOf(Direction direction, Stage stage, SessionController::RunValues& v) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    const bool up = direction == Direction::upload;
    const bool pretest = stage == Stage::pretest;
    return PhaseSide{
        .name = up ? "upload" : "download",
        .label = up ? "UPLOAD" : "DOWNLOAD",
        .title = up ? "Upload" : "Download",
        .streams = up ? streamClassOf<UploadTest>() : streamClassOf<DownloadTest>(),
        .refreshCounter = up ? &UploadTest::countAcknowledgedBytes : &noRefresh,
        .create = up ? &createUpload : &createDownload,
        .packetsMoved = up ? &DeviceInfoHelper::getInterfacePacketsSent : &DeviceInfoHelper::getInterfacePacketsReceived,
        .runStreams = up ? v.uploads : v.downloads,
        .phaseStreams = up ? v.phaseUploads : v.phaseDownloads,
        .dual = up ? v.dualUpload : v.dualDownload,
        .count1 = up ? vars.totalUploadThreadsCountFirstInterface : vars.totalDownloadThreadsCountFirstInterface,
        .count2 = up ? vars.totalUploadThreadsCountSecondInterface : vars.totalDownloadThreadsCountSecondInterface,
        .figure = pretest ? (up ? vars.preUploadResult : vars.preDownloadResult)
                          : (up ? vars.uploadResult : vars.downloadResult),
        .started = up ? vars.uploadStartFinished : vars.downloadStartFinished,
        .pinger = up ? vars.hostIcmpPingerUpload : vars.hostIcmpPingerDownload,
        .rates = pretest ? (up ? v.uploadPretestRates : v.downloadPretestRates) : (up ? v.uploadRates : v.downloadRates),
        .loadedSum = up ? v.loadedUpSum : v.loadedDownSum,
        .loadedCount = up ? v.loadedUpCount : v.loadedDownCount,
        .resentBase = up ? v.resentBaseUp : v.resentBaseDown,
        .movedBase = up ? v.sentBaseUp : v.receivedBaseDown,
        .retransmissions = up ? v.retransmissionsUp : v.retransmissionsDown,
        .moved = up ? v.sentUp : v.receivedDown,
        .cpu = up ? v.cpuUpload : v.cpuDownload,
        .mem = up ? v.memUpload : v.memDownload,
        .rate1 = up ? 1u : 0u,
        .rate2 = up ? 3u : 2u,
        .rateTrailer = up ? "\n\n\n" : "\n",
    };
}

PhaseRunner::PhaseRunner(SessionController& session, SessionController::RunValues& v, Direction direction,
                         Stage stage)
    : session_(session),
      v_(v),
      direction_(direction),
      stage_(stage),
      side_(std::make_unique<PhaseSide>(sideOf(direction, stage, v))) {}

PhaseRunner::~PhaseRunner() = default;

// A null stream counts as ended, so an empty list also counts as all ended.
bool PhaseRunner::allEnded(const std::vector<std::shared_ptr<StreamTest>>& streams) {
    for (const auto& stream : streams)
        if (stream && stream->testStatus()) return false;
    return true;
}

// Stores the baselines that closePhaseFigures subtracts. It must run before the stretch so that
// the deltas cover only this stretch. Only interface 1 is counted.
void PhaseRunner::markPacketCounters() {
    side_->resentBase = DeviceInfoHelper::getInterfacePacketsResent(v_.interface1);
    side_->movedBase = side_->packetsMoved(v_.interface1);
}

// Sets the direction's time limits and zeroes the figure before open lowers the stop flag.
void PhaseRunner::begin(std::int32_t maxTestTimeMs, std::int32_t maxTestTimeSeconds) {
    side_->streams.setMaxTestTime(maxTestTimeMs);
    side_->streams.setMaxTestTimeInSeconds(maxTestTimeSeconds);
    side_->figure = 0;
    // Told before the streams' flag goes down, so the monitor never sees this stretch under the last one's name.
    session_.setPretestRunning(stage_ == Stage::pretest);
}

void PhaseRunner::open(std::int32_t count) {
    // Every stretch starts on interface 1 only; takeSample switches the second one on when the
    // speed calls for it.
    ProgramGlobalVars::sharedInstance().useSecondInterface = false;
    // Lowers the stop flag and clears the direction's shared data before any stream of this
    // stretch is created.
    side_->streams.setFlag(false);
    side_->streams.cleanData();
    // The upload pretest's log never had this blank line.
    if (!(direction_ == Direction::upload && stage_ == Stage::pretest)) session_.runLog("\n");
    // The count restarts so that logServerChoice applies its limit to this stretch's choices.
    v_.serversLogged = 0;
    side_->phaseStreams.clear();
    for (std::int32_t i = 0; i < count; ++i) openStream(false, true);
    session_.runLog("\n");
    // All streams are created and logged first, and only then started together.
    for (const auto& stream : side_->phaseStreams) stream->startTest();
}

void PhaseRunner::logServerChoice(const ApiServerItemPtr& server) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    std::int64_t custom = vars.taskCustomID.load();
    // With no custom server (a negative taskCustomID), up to taskMaxServers choices are logged per
    // stretch; with a custom server, only the first one. For example, taskMaxServers 3 logs the
    // servers of the first three streams.
    if ((v_.serversLogged < vars.taskMaxServers.load() && custom < 0) || (v_.serversLogged == 0 && custom >= 0)) {
        session_.runLog("Wybrano serwer: " + server->description() + "\n");
        ++v_.serversLogged;
    }
}

std::shared_ptr<StreamTest> PhaseRunner::openStream(bool secondInterface, bool logChoice) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    // Numbered across both interfaces, so each stream takes the next server of the list.
    std::int32_t index = side_->count1 + side_->count2;
    auto server = vars.getTestServer(index);
    auto stream = side_->create(server, index + 1, secondInterface);
    side_->runStreams.push_back(stream);
    side_->phaseStreams.push_back(stream);
    // A second-interface stream also marks this direction as dual; this file only ever sets that
    // flag, never clears it.
    if (secondInterface) {
        ++side_->count2;
        side_->dual = true;
    } else {
        ++side_->count1;
    }
    if (logChoice) logServerChoice(server);
    return stream;
}

// Sleeps the settle time, then polls every 100 ms, clearing the shared data on each empty poll,
// until the byte counter is nonzero or firstDataWait has passed. Returns whether any data arrived.
bool PhaseRunner::waitForFirstData() {
    auto dataSize = [this] {
        side_->refreshCounter();
        return side_->streams.testDataSize();
    };
    session_.sleepChecked(session_.runTimings.settle);
    auto until = std::chrono::steady_clock::now() + session_.runTimings.firstDataWait;
    while (dataSize() == 0 && std::chrono::steady_clock::now() < until) {
        side_->streams.cleanData();
        session_.sleepChecked(std::chrono::milliseconds(100));
    }
    return dataSize() > 0;
}

bool PhaseRunner::measure() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    gotData_ = waitForFirstData();
    lostAt_.reset();
    RunMath::Counters windowStart;
    std::uint64_t windowStartNs = 0;
    if (gotData_) {
        // Clears what arrived during the wait, so the sampling and the counter readings taken next
        // start from the same point.
        side_->streams.cleanData();
        windowStart = readCounters(v_.interface1, v_.interface2);
        windowStartNs = clock::getNanoTime();
        // The loaded-RTT sum and count restart for each measurement.
        side_->loadedSum = side_->loadedCount = 0;
        // The deadline is computed for both stages, but takeSample uses it only in the pretest.
        const auto pretestEnd = std::chrono::steady_clock::now() + kPretestSamplingLimit;
        std::int32_t k = 0;
        // Sampling continues while the direction's stop condition holds, and ends early when
        // takeSample reports that every stream was lost.
        while (side_->streams.checkStopCondition())
            if (!takeSample(k, pretestEnd)) break;
    } else {
        side_->streams.setFlag(true);  // nothing else ends streams that never moved data
    }

    // The window the upload figure covers, on the monotonic clock, for
    // comparing it with what the server received.
    if (vars.debugMode && gotData_ && direction_ == Direction::upload && stage_ == Stage::phase)
        std::fprintf(stderr, "UPLOAD WINDOW: start %.0f ns, end %lld ns, bytes %.0f\n",
                     side_->streams.testStartTime(), static_cast<long long>(side_->streams.prevTime()),
                     side_->streams.prevDataSize());

    // The wait runs whether or not data came, so the end counters are read only after every stream
    // has ended.
    waitForStreams();
    if (gotData_) {
        RunMath::Counters end = readCounters(v_.interface1, v_.interface2);
        // The elapsed time covers both the sampling and the wait for the streams. For example,
        // 12.3 s gives 12300 ms.
        const auto elapsedMs = static_cast<std::int64_t>((clock::getNanoTime() - windowStartNs) / 1'000'000);
        side_->rates = RunMath::windowRates(windowStart, end, elapsedMs);
    } else {
        // Without data the rates are zeroed, so logPhaseEnd prints zeros rather than an earlier
        // stretch's figures.
        side_->rates = {};
    }
    // Success needs data and no point at which all streams were lost.
    return gotData_ && !lostAt_;
}

// One sampling step. It reads the byte counter and lets RunMath derive the current and average
// speed from the previous reading. It stores both back into the stream class and updates the
// figure. In the pretest it logs the sample and decides whether the speed has settled, and it
// returns true. In the phase it takes loaded RTTs and pings on RunMath's schedule and returns
// false once every stream was lost.
bool PhaseRunner::takeSample(std::int32_t& k, std::chrono::steady_clock::time_point pretestEnd) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    auto& streams = side_->streams;
    session_.sleepChecked(std::chrono::milliseconds(250));
    side_->refreshCounter();
    auto now = static_cast<double>(ProgramGlobalVars::getNanoTime());
    auto size = static_cast<double>(streams.testDataSize());
    RunMath::Sample s = RunMath::sample(size, now, streams.testStartTime(), streams.prevTime(), streams.prevDataSize());
    if (s.measured) {
        streams.setCurrentSpeed(s.current);
        streams.addToSpeedArray(s.current);
        onSpeed(s.current);
    } else {
        streams.setCurrentSpeed(0);
    }
    // The previous average is kept for the pretest's settling test.
    const double before = streams.averageSpeed();
    streams.setAverageSpeed(s.average);
    streams.setPrevTime(static_cast<std::int64_t>(now));
    streams.setPrevDataSize(size);
    // The average, printed as Mb/s in the debug lines, is multiplied by 1000 to give the kbit/s
    // figure.
    side_->figure = s.average * 1000.0;
    // The second interface is switched on at most once per stretch, the first time the figure
    // calls for it; open resets the flag.
    if (RunMath::secondInterfaceWanted(side_->figure, vars.taskDualSpeed, vars.taskDual) &&
        !vars.useSecondInterface) {
        vars.useSecondInterface = true;
        onSecondInterface();
    }

    if (stage_ == Stage::pretest) {
        // Only samples with a positive figure are logged and counted, so k counts productive
        // iterations in the pretest.
        if (side_->figure > 0) {
            session_.runLog("iteracja: " + cfmt::d(k) + ", " + side_->name + ": " + cfmt::f(side_->figure, 2) +
                            " kb/s, liczba połączeń: " + streamCounts() + "\r\n");
            ++k;
        }
        // The pretest stops once settled or after its 15 s limit. Lost streams do not end it
        // early, because this branch never returns false.
        if (RunMath::pretestSettled(k, before, s.average) || std::chrono::steady_clock::now() >= pretestEnd)
            streams.setFlag(true);
        return true;
    }

    // An upload phase has started with its first sample; a download phase once it has a speed.
    if (direction_ == Direction::upload) side_->started = true;
    if (vars.debugMode) {
        std::string targets = direction_ == Direction::download
                                  ? ", target threads: " + cfmt::d(DownloadTest::getTargetThreadsFirstInterface())
                                  : "";
        std::fprintf(stderr, ">>> %s speed - avg: %.2f Mb/s, last: %.2f Mb/s, threads: %d%s\n", side_->title,
                     s.average, s.current, side_->count1.load(), targets.c_str());
    }
    // In the phase, k counts every sample; RunMath decides at which counts a loaded RTT to server
    // 0 and a ping are taken.
    ++k;
    if (RunMath::loadedRttDue(k)) {
        auto server = vars.getTestServer(0);
        RunMath::addLoadedRtt(side_->loadedSum, side_->loadedCount, DeviceInfoHelper::doRTT(*server, 1000));
    }
    if (RunMath::loadedPingDue(k))
        if (auto pinger = side_->pinger.get()) pinger->ping();
    const double elapsed = (static_cast<double>(ProgramGlobalVars::getNanoTime()) - streams.testStartTime()) / 1e9;
    // Loss is judged from this stretch's streams only, using the seconds since the streams started
    // and the phase length; a set lostAt_ stops the sampling.
    lostAt_ = RunMath::streamsLostAt(allEnded(side_->phaseStreams), elapsed, session_.runTimings.phaseSeconds);
    return !lostAt_;
}

// Only download reacts to each measured speed: it rescales its streams, and in the phase it marks
// the download as started.
void PhaseRunner::onSpeed(double current) {
    if (direction_ != Direction::download) return;
    scaleDownloadStreams(current);
    if (stage_ == Stage::phase) side_->started = true;
}

// For each interface in use, RunMath turns the current speed (with taskDualSpeed as the second
// interface's offset), the latency, the BDP factor, the stream cap and the running count into a
// queue figure, a target and a number to add. The new streams start at once and their servers are
// not logged.
void PhaseRunner::scaleDownloadStreams(double current) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    struct Interface {
        bool second;
        void (*setQueue)(double);
        void (*setTarget)(std::int32_t);
        void (*setAdded)(std::int32_t);
        const char* logName;
    };
    static constexpr Interface kInterfaces[] = {
        {false, &DownloadTest::setQBdpFirstInterface, &DownloadTest::setTargetThreadsFirstInterface,
         &DownloadTest::setNewThreadsFirstInterface, ""},
        {true, &DownloadTest::setQBdpSecondInterface, &DownloadTest::setTargetThreadsSecondInterface,
         &DownloadTest::setNewThreadsSecondInterface, " (interfejs 2)"},
    };
    for (const auto& iface : kInterfaces) {
        // The second entry is reached only after the second interface has been switched on, and it
        // is the last entry, so returning here ends the loop.
        if (iface.second && !vars.useSecondInterface.load()) return;
        const double offset = iface.second ? vars.taskDualSpeed.load() : 0;
        const std::int32_t running = (iface.second ? side_->count2 : side_->count1).load();
        RunMath::Scaling s = RunMath::scaling(current, offset, v_.latency, DownloadTest::getQBdpFactor(),
                                              DownloadTest::CONFIG_MAX_THREADS_COUNT(), running);
        iface.setQueue(s.queue);
        iface.setTarget(s.target);
        iface.setAdded(s.added);
        for (std::int32_t i = 0; i < s.added; ++i) openStream(iface.second, false)->startTest();
        if (s.added > 0)
            session_.runLog(std::string("\r\n### Dodano nowe połączenia") + iface.logName + ", liczba: " +
                            cfmt::d(s.added) + " \r\n\r\n");
    }
}

void PhaseRunner::onSecondInterface() {
    // Download streams follow the queue figures at the next sample; upload
    // brings a full set at once.
    if (direction_ != Direction::upload) return;
    // Upload opens the direction's maximum stream count on interface 2 at once.
    std::int32_t added = side_->streams.maxThreads();
    for (std::int32_t i = 0; i < added; ++i) openStream(true, false)->startTest();
    if (stage_ == Stage::pretest)
        session_.runLog("\r\nPRETEST UPLOAD: Połączenia nawiązane, liczba: " + cfmt::d(added) +
                        " (interfejs 2)\r\n\r\n");
}

// For example, this gives "8" with one interface and "8/4" once the second is in use.
std::string PhaseRunner::streamCounts() const {
    std::string counts = cfmt::d(side_->count1);
    if (ProgramGlobalVars::sharedInstance().useSecondInterface) counts += "/" + cfmt::d(side_->count2);
    return counts;
}

void PhaseRunner::waitForStreams() {
    auto& forceStop = ProgramGlobalVars::sharedInstance().TEST_FORCE_STOP;
    // A stream's end and a cancellation both wake the wait; the deadline only
    // bounds each round, streams end through their own watchdog.
    while (!allEnded(side_->phaseStreams)) {
        dispatch::WaitFlag::waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1), [&] {
            return forceStop.load() || session_.runStopRequested_.load() || allEnded(side_->phaseStreams);
        });
        // The cancellation check runs after every wake, so a stopped run does not keep waiting for
        // its streams.
        session_.throwIfCancelled();
    }
}

void PhaseRunner::closePhaseFigures() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    // The packet figures are deltas from markPacketCounters' baselines on interface 1. CPU and
    // memory are read at the end of the stretch.
    side_->retransmissions = DeviceInfoHelper::getInterfacePacketsResent(v_.interface1) - side_->resentBase;
    side_->moved = side_->packetsMoved(v_.interface1) - side_->movedBase;
    side_->cpu = DeviceInfoHelper::getCPUAverageLoadFromList(vars.cpuLoadList.get(), 15);
    side_->mem = DeviceInfoHelper::getMemoryPercentage();
}

void PhaseRunner::logPhaseEnd() {
    const std::int32_t phaseSeconds = session_.runTimings.phaseSeconds;
    // The stretch failed when no data came or every stream was lost; a failure reason is recorded
    // only in the loss case.
    if (gotData_ && !lostAt_) {
        if (ProgramGlobalVars::sharedInstance().debugMode)
            std::fprintf(stderr, "%s: %.2f\n", side_->label, side_->figure.load());
    } else {
        session_.runLogStamped(std::string("%@ ------ ") + side_->label + " ZAKOŃCZONY NIEPOWODZENIEM\n");
        if (lostAt_) {
            // Its average would spread what came over time in which nothing could come.
            v_.outcome.failureReason = std::string(side_->name) + " phase failed: every stream lost its server " +
                                       cfmt::f(*lostAt_, 1) + " s into the " + cfmt::d(phaseSeconds) +
                                       " s phase, so its rate would average over time without data";
            session_.runLog(v_.outcome.failureReason);
        }
    }
    // The speed lines are written in both cases, with the interface rates read at this direction's
    // two indexes.
    const std::string head = std::string("%@        prędkość ") + side_->name;
    session_.runLogStamped(head + ": " + cfmt::f(side_->figure, 2) + " kb/s\n");
    session_.runLogStamped(head + " (interfejs 1): " + cfmt::f(side_->rates[side_->rate1], 2) + " kb/s" +
                           side_->rateTrailer);
    session_.runLogStamped(head + " (interfejs 2): " + cfmt::f(side_->rates[side_->rate2], 2) + " kb/s" +
                           side_->rateTrailer);
}

// The pretest reports only whether data came, so the result of measure, which also covers stream
// loss, is dropped. The stop flag is raised again once measuring ends.
bool PhaseRunner::runPretest(std::int32_t count) {
    begin(15000, 15000);
    open(count);
    session_.runLog(std::string("\r\nPRETEST ") + side_->label + ": Połączenia nawiązane, liczba: " +
                    cfmt::d(static_cast<std::int64_t>(side_->phaseStreams.size())) + " \r\n\r\n");
    measure();
    if (ProgramGlobalVars::sharedInstance().debugMode && gotData_)
        std::fprintf(stderr, "%s: %f\n", side_->label, side_->figure.load());
    side_->streams.setFlag(true);
    return gotData_;
}

}  // namespace ratemark
