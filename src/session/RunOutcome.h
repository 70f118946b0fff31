#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ratemark {

// How one measurement run ended and what it produced; read by the front ends
// once the run job is over.
struct RunOutcome {
    enum class End {
        none,            // no run has ended yet
        finished,        // both phases measured, finalisation done
        pretestFailed,   // pretest gave no speed or no latency
        downloadFailed,  // the download phase moved no data or lost its server early
        uploadFailed,    // the upload phase moved no data or lost its server early
        cancelled,       // TEST_FORCE_STOP or the owner stopped the run
        noConditions,    // no conditions record: nothing reported or stored
    };
    End end = End::none;
    std::int64_t latency = -1;       // idle latency, ms; -1 = not measured
    std::int64_t jitter = -1;        // ms; -1 = not measured
    std::int32_t download = 0;       // kbit/s as submitted (rounded)
    std::int32_t upload = 0;         // kbit/s as submitted (rounded)
    std::int64_t serverID = -1;      // first server of the list, as submitted; -1 = none
    bool correctMeasurement = false; // verdict of the conditions record
    bool submitted = false;          // the service answered with a result id
    std::optional<std::string> resultId;  // that id
    std::string notSubmittedReason;  // why no result id; "" when submitted or the run did not finish
    bool historySaved = false;       // a history row was written
    std::string historyNote;         // why not, or that an unreadable history file was put aside
    std::string errorText;           // localised message of the error screen; "" when finished
    std::string failureReason;       // why a phase failed, when more is known than the End says
};

}  // namespace ratemark
