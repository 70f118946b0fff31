#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ratemark {

// One measurement server from the service's catalogue, with what the
// reachability probes learned about it. Servers are shared by identity
// (std::shared_ptr): the probe threads write the four probe fields while the
// screens and the run job read them, so those fields are atomic.
class ApiServerItem {
  public:
    ApiServerItem() = default;
    // Atomics cannot be copied implicitly; copy() copies every field.
    ApiServerItem(const ApiServerItem&) = delete;
    ApiServerItem& operator=(const ApiServerItem&) = delete;

    std::int64_t serverID = -1;                // the service's identifier; -1 = none
    std::string host;                          // host name or address
    std::int32_t port = 8080;                  // TCP port of the stream test service
    std::atomic<bool> icmpAvailable{false};    // answered ICMP echo
    std::atomic<bool> tcpAvailable{false};     // accepted the TCP reachability exchange
    double distanceFromUserInKm = 0.0;         // km, whole-metre resolution
    std::atomic<std::int64_t> icmpPing{9999};  // ICMP round trip, ms; 9999 = not measured
    std::atomic<std::int64_t> tcpPing{9999};   // TCP exchange time, ms; 9999 = not measured
    std::string name;                          // display name
    std::string city;                          // display city
    std::int64_t assign = -1;                  // catalogue "assign"; 1 = assigned to this client

    // A new record with every field copied.
    std::shared_ptr<ApiServerItem> copy() const;
    // "host:port"
    std::string description() const;

    // Flat-earth distance in km (metre resolution) with the ellipsoid's degree
    // lengths taken at the first point's latitude.
    static double calculateDistanceFromLatLonInKm(double lon1, double lat1, double lon2,
                                                  double lat2);
    // 1e6 / length in metres of one degree at `lat`: of longitude for type 1, of
    // latitude for type 0; 0.0 for any other type.
    static double calculateLonLatDist(double lat, std::int32_t type);
};

}  // namespace ratemark
