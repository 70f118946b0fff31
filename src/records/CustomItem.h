#pragma once

#include <cstdint>
#include <string>

namespace ratemark {

// Task configuration of one run, reported back to the service in the "custom"
// document. The defaults mean "the run has not set this field".
class CustomItem {
  public:
    CustomItem() { reset(); }

    void reset();

    std::int32_t maxServers = -1;    // taskMaxServers of the run
    std::int64_t customServer = -2;  // taskCustomID: -1 automatic, else the picked serverID
    std::string servers;             // JSON array text of the server ids used; "" = none built
    std::int32_t dual = -1;          // dual-interface mode available: 1 / 0
    std::int32_t dualSpeed = -1;     // Mbit/s above which the second interface joins
    std::int32_t dualDownload = -1;  // download phase used the second interface: 1 / 0
    std::int32_t dualUpload = -1;    // upload phase used the second interface: 1 / 0
    std::int32_t sort = -1;          // the init answer's "sort"
};

}  // namespace ratemark
