#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/SessionController.h"
#include "session/RunMath.h"

namespace ratemark {

class CertificationDataItem;
class StreamTest;

// The run job's working values, alive for the whole run; the pretest, the two
// phases and the finalisation read and write them.
struct SessionController::RunValues {
    std::shared_ptr<CertificationDataItem> cdi;  // conditions record of this run (may be null)
    std::string interface1;                      // interfaceID of the record
    std::string interface2;                      // interfaceIDSecond of the record
    double memoryBeforeTest = -1;                // %
    std::int32_t firstHostIpVersion = -1;        // of serversToTest; -1 when empty
    std::int64_t mtu = -1;                       // bytes
    std::int64_t mss = -1;                       // bytes
    std::vector<std::int64_t> rtts;              // idle RTT samples, ms, in order taken
    std::int64_t latency = 0;                    // ms
    std::int64_t jitter = -1;                    // ms
    double pretestDownload = 0;                  // kbit/s
    double pretestUpload = 0;                    // kbit/s
    std::int32_t pretestStreamCount = 0;         // download streams at the end of the pretest

    // Interface rates per window (received 1, sent 1, received 2, sent 2), kbit/s.
    std::array<double, 4> downloadPretestRates{};
    std::array<double, 4> uploadPretestRates{};
    std::array<double, 4> downloadRates{};
    std::array<double, 4> uploadRates{};

    double cpuPretest = -1, cpuDownload = -1, cpuUpload = -1;  // %
    double memPretest = -1, memDownload = -1, memUpload = -1;  // %

    std::int64_t loadedDownSum = 0, loadedDownCount = 0;  // loaded RTTs of the download phase
    std::int64_t loadedUpSum = 0, loadedUpCount = 0;      // and of the upload phase
    RunMath::BufferDelay bufferDelay;

    std::int64_t resentBaseDown = 0, receivedBaseDown = 0;  // packet counters before download
    std::int64_t resentBaseUp = 0, sentBaseUp = 0;          // and before upload
    std::int64_t retransmissionsDown = 0, receivedDown = 0;  // differences over the download phase
    std::int64_t retransmissionsUp = 0, sentUp = 0;          // and over the upload phase
    bool dualDownload = false;  // a second-interface download stream was opened
    bool dualUpload = false;    // a second-interface upload stream was opened

    // Every stream of the run, so that none outlives it.
    std::vector<std::shared_ptr<StreamTest>> downloads;
    std::vector<std::shared_ptr<StreamTest>> uploads;
    // The open phase's streams (the list its end waits for).
    std::vector<std::shared_ptr<StreamTest>> phaseDownloads;
    std::vector<std::shared_ptr<StreamTest>> phaseUploads;
    std::int32_t serversLogged = 0;  // "Wybrano serwer" lines of the open phase

    RunOutcome outcome;
};

}  // namespace ratemark
