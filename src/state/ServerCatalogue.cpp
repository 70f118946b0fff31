/*
 * Checks one server-catalogue entry and builds a shared server record from it, then fills in the
 * server's distance from the user. setApiServerItemData checks the host with isPlausibleHost and
 * the port range before it allocates anything. It copies the optional members with fixed defaults.
 * It computes a distance only when the entry has both coordinates and the shared state already
 * holds an init answer. The user's own position is used first, and the init answer's position only
 * when that is unknown.
 */
#include "state/ServerCatalogue.h"

#include <optional>

#include "records/ApiServerItem.h"
#include "records/InitDataItem.h"
#include "records/JsonMember.h"

namespace ratemark {

bool ServerCatalogue::isPlausibleHost(const std::string& host) {
    // 253 is the longest DNS name; an IPv6 literal with a zone stays well within 255.
    if (host.empty() || host.size() > 255) return false;
    // Checked byte by byte, so any non-ASCII byte of a UTF-8 name fails; "srv-1.example" passes,
    // while "a b" fails at the space.
    for (unsigned char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || c == ':' || c == '%' || c == '[' || c == ']';
        if (!ok) return false;
    }
    // A leading '-' would read as an option to the tools that get the host.
    return host.front() != '-';
}

ApiServerItemPtr ServerCatalogue::setApiServerItemData(const nlohmann::json& entry,
                                                       bool /*customServer*/) {
    if (!entry.is_object()) return nullptr;
    auto host = JsonMember::text(entry, "host");
    if (!host || !isPlausibleHost(*host)) return nullptr;
    auto port = JsonMember::int32(entry, "port");
    if (!port || *port < 1 || *port > 65535) return nullptr;

    auto server = std::make_shared<ApiServerItem>();
    server->serverID = JsonMember::int64(entry, "id").value_or(-1);
    server->host = *host;
    server->port = *port;
    server->name = JsonMember::text(entry, "name").value_or("");
    server->city = JsonMember::text(entry, "city").value_or("");
    server->assign = JsonMember::int64(entry, "assign").value_or(-1);

    auto lonUnits = JsonMember::int64(entry, "longitude");
    auto latUnits = JsonMember::int64(entry, "latitude");
    if (!lonUnits || !latUnits) return server;
    // Coordinates arrive as integers in 1e-7 degree, so 215000000 becomes 21.5 degrees.
    double lon1 = static_cast<double>(*lonUnits) / 1e7;
    double lat1 = static_cast<double>(*latUnits) / 1e7;

    auto& vars = ProgramGlobalVars::sharedInstance();
    auto idi = vars.appIDI.get();
    if (!idi) return server;  // no reference point to measure from
    double userLon = vars.userLon.load();
    double userLat = vars.userLat.load();
    // 181 and 91 mark an unknown longitude and latitude. Only when both are known is the user's
    // fix used; otherwise the init answer's lon/lat is the reference point.
    if (userLon != 181.0 && userLat != 91.0) {
        server->distanceFromUserInKm =
            ApiServerItem::calculateDistanceFromLatLonInKm(lon1, lat1, userLon, userLat);
    } else {
        server->distanceFromUserInKm =
            ApiServerItem::calculateDistanceFromLatLonInKm(lon1, lat1, idi->lon, idi->lat);
    }
    return server;
}

}  // namespace ratemark
