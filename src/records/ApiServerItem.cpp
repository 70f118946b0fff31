/*
 * Holds one server record, with a field-by-field copy and a flat-projection distance computed from
 * two longitude/latitude pairs.
 */
#include "records/ApiServerItem.h"

#include <cmath>

#include "platform/CFormat.h"

namespace ratemark {

// Reads each atomic field once on its own, and the result is a new, separate record.
std::shared_ptr<ApiServerItem> ApiServerItem::copy() const {
    auto c = std::make_shared<ApiServerItem>();
    c->serverID = serverID;
    c->host = host;
    c->port = port;
    c->icmpAvailable = icmpAvailable.load();
    c->tcpAvailable = tcpAvailable.load();
    c->distanceFromUserInKm = distanceFromUserInKm;
    c->icmpPing = icmpPing.load();
    c->tcpPing = tcpPing.load();
    c->name = name;
    c->city = city;
    c->assign = assign;
    return c;
}

std::string ApiServerItem::description() const {
    return host + ":" + cfmt::d(port);
}

double ApiServerItem::calculateDistanceFromLatLonInKm(double lon1, double lat1, double lon2,
                                                      double lat2) {
    double kx = calculateLonLatDist(lat1, 1);
    double ky = calculateLonLatDist(lat1, 0);
    // kx is 1e6 over a cosine series m of lat1, so multiplying the degree difference by 1e6 / kx
    // yields that difference times m.
    double dx = (lon2 - lon1) * 1e6 / kx;
    double dy = (lat2 - lat1) * 1e6 / ky;
    // std::round takes halves away from zero.
    return std::round(std::sqrt(dx * dx + dy * dy)) / 1000.0;
}

double ApiServerItem::calculateLonLatDist(double lat, std::int32_t type) {
    double r = lat / 180.0 * 3.141592653589793;
    double m;
    if (type == 1) {
        m = 111412.84 * std::cos(r) - 93.5 * std::cos(3 * r) + 0.118 * std::cos(5 * r);
    } else if (type == 0) {
        m = 111132.92 - 559.82 * std::cos(2 * r) + 1.175 * std::cos(4 * r) -
            0.0023 * std::cos(6 * r);
    } else {
        // Type values other than 1 or 0 return 0.0.
        return 0.0;
    }
    return 1e6 / m;
}

}  // namespace ratemark
