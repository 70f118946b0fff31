#pragma once

#include <nlohmann/json.hpp>

#include "state/ProgramGlobalVars.h"

namespace ratemark {

// Turns entries of the service's server catalogue (or a user-entered server)
// into server records, with each server's distance from the user.
class ServerCatalogue {
  public:
    ServerCatalogue() = delete;

    // A new server from one catalogue entry, or nullptr when the entry cannot
    // become a usable server: not an object, no non-empty "host" text, a host
    // with characters no host name or address has, or a "port" outside 1..65535.
    // Such an entry could only fail every probe, and its host would reach the
    // ping and route tools, so it is dropped here once rather than everywhere.
    //
    // Members: "id" (number or decimal text; otherwise serverID stays -1),
    // "host", "port" (number or decimal text), "name", "city" (texts; otherwise
    // ""), "assign" (number or decimal text; otherwise -1), "longitude" and
    // "latitude" (1e-7 degree; when either is missing or not a number the
    // server's position is unknown and its distance stays 0.0, as with no
    // init answer). `customServer` does not change the result.
    static ApiServerItemPtr setApiServerItemData(const nlohmann::json& entry, bool customServer);

    // The host text is a plausible DNS name or numeric address (IPv6 literals
    // with brackets or a zone included); nothing that a shell would interpret.
    static bool isPlausibleHost(const std::string& host);
};

}  // namespace ratemark
