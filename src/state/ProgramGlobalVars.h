#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WaitFlag.h"
#include "state/Guarded.h"

namespace ratemark {

class ApiServerItem;
class InitDataItem;
class CertificationDataItem;
class NetworkInterfaceItem;
class MiscItem;
class CustomItem;
class HostIcmpPinger;

using ApiServerItemPtr = std::shared_ptr<ApiServerItem>;
using Bytes = std::vector<std::uint8_t>;

// The one process-wide state of a measurement: identity, the service's init
// answer and servers, the run's task parameters, counters, results, cancel flag,
// CPU samples, the two logs and the user's location.
//
// Scalars are atomics and the values that are replaced whole are Guarded, so the
// run job, the timers, the socket callbacks and the screens may touch them from
// their own threads. Records shared with identity (servers, the report record)
// are held by shared_ptr: two holders of the same server see the same object.
class ProgramGlobalVars {
public:
    static ProgramGlobalVars& sharedInstance();

    ProgramGlobalVars();
    ~ProgramGlobalVars();
    ProgramGlobalVars(const ProgramGlobalVars&) = delete;
    ProgramGlobalVars& operator=(const ProgramGlobalVars&) = delete;

    Guarded<std::string> appIdentifier{"5423"};  // client id sent with init and result
    std::atomic<bool> debugMode{false};          // extra console diagnostics; nothing sets it
    Guarded<std::string> version;                // bundle short version
    std::atomic<double> preDownloadResult{-1.0};  // pretest download, kbit/s; -1 = none
    std::atomic<double> preUploadResult{-1.0};    // pretest upload, kbit/s
    std::atomic<double> downloadResult{-1.0};     // running/final download, kbit/s
    std::atomic<double> uploadResult{-1.0};       // running/final upload, kbit/s
    Guarded<std::string> lang;                    // "pl" or "en"
    Guarded<std::shared_ptr<CertificationDataItem>> appCDI;  // conditions record, replaced whole
    Guarded<std::shared_ptr<InitDataItem>> appIDI;           // init answer; null until an init succeeded
    Guarded<std::vector<std::shared_ptr<NetworkInterfaceItem>>> niList;  // host interfaces
    Guarded<std::vector<ApiServerItemPtr>> serversToTest;    // candidate servers, discovery order
    std::shared_ptr<MiscItem> appMisc;      // report record of the current run (filled by the run job)
    std::shared_ptr<CustomItem> appCustom;  // task configuration reported with the result
    std::atomic<bool> useCustomServerBeforeStart{false};
    Guarded<std::shared_ptr<HostIcmpPinger>> hostIcmpPingerDownload;  // loaded-latency prober
    Guarded<std::shared_ptr<HostIcmpPinger>> hostIcmpPingerUpload;
    dispatch::WaitFlag TEST_FORCE_STOP{false};  // cancel flag of the running measurement; the run's waits end when it is raised
    Guarded<std::vector<double>> cpuLoadList;  // CPU load %, one sample every 3 s
    Guarded<std::string> testActiveInterfaceID;
    Guarded<std::string> testActiveInterfaceGateway;
    Guarded<std::string> appLog;   // application log text
    Guarded<std::string> certLog;  // certification log text
    std::atomic<std::int32_t> taskMaxServers{0};  // servers the streams of a phase spread over
    std::atomic<std::int64_t> taskCustomID{-1};   // -1 automatic, else the chosen serverID
    std::atomic<bool> taskDual{false};
    std::atomic<std::int32_t> taskDualSpeed{0};   // Mbit/s above which the second interface joins
    std::vector<std::shared_ptr<const Bytes>> packetsArray;  // eleven upload payloads, read-only once built
    std::atomic<bool> useSecondInterface{false};
    std::atomic<std::int32_t> downloadBufferSizeFirstInterface{-1};  // reported only; -1 = system default
    std::atomic<std::int32_t> uploadBufferSizeFirstInterface{-1};
    std::atomic<std::int32_t> downloadBufferSizeSecondInterface{-1};
    std::atomic<std::int32_t> uploadBufferSizeSecondInterface{-1};
    std::atomic<std::int32_t> totalDownloadThreadsCountFirstInterface{0};
    std::atomic<std::int32_t> totalUploadThreadsCountFirstInterface{0};
    std::atomic<std::int32_t> totalDownloadThreadsCountSecondInterface{0};
    std::atomic<std::int32_t> totalUploadThreadsCountSecondInterface{0};
    std::atomic<bool> downloadStartFinished{false};
    std::atomic<bool> uploadStartFinished{false};
    std::atomic<bool> resultSetDownload{false};
    std::atomic<bool> resultSetUpload{false};
    std::atomic<double> userLon{181.0};  // 181 = unknown
    std::atomic<double> userLat{91.0};   // 91 = unknown
    std::atomic<double> userCoordinatesAccuracy{-1.0};
    std::atomic<double> userAltitude{-1.0};
    std::atomic<double> userSpeed{-1.0};
    std::atomic<double> userCourse{361.0};  // 361 = unknown
    std::atomic<bool> isInitActive{false};

    // Server that stream `index` of a phase connects to; never null (an empty record when none fits).
    ApiServerItemPtr getTestServer(std::int32_t index) const;
    // "city - name" of the chosen server, or the two localised "automatic" texts.
    std::string getTestServerName() const;
    // Replaces packetsArray with the eleven payloads (4096 random alphanumerics, then each doubled).
    void generateSocketPackets();

    static std::string getAlphaNumericString(std::int32_t length);
    static std::uint64_t getNanoTime();
    // Gauge angle in degrees (0..240) of a speed in kb/s.
    static double getSpeedAngle(double speedKbps);

    static void writePrivacyPolicyShown(long long value);
    static long long readPrivacyPolicyShown();
    static void writeLocationScreenShown(long long value);
    static long long readLocationScreenShown();
    static void writeLocationScreenTimestamp(double seconds);
    static double readLocationScreenTimestamp();
};

}  // namespace ratemark
