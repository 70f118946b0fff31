/*
 * Builds and holds the JSON document that each init answer is made from, either loaded from a file
 * or text or generated for local ports. Loading parses the JSON, checks every "servers" entry and
 * the types of the optional top-level members, and fills in defaults for the members that are
 * missing. initAnswer copies the document for each client and adds its key, address and status.
 */
#include "Catalogue.h"

#include <fstream>
#include <sstream>

#ifndef RATEMARK_SERVER_APP_VERSION
// Used as the version when the build does not define one.
#define RATEMARK_SERVER_APP_VERSION "1.0.0"
#endif

namespace ratemark::server {

namespace {

// Returns the first problem it finds, naming the entry, for example "servers[2].port must be an
// integer". Returns nothing when the entry is valid.
std::optional<std::string> checkEntry(const nlohmann::json& e, std::size_t index) {
    std::string where = "servers[" + std::to_string(index) + "]";
    if (!e.is_object()) return where + " is not an object";
    auto integer = [&](const char* name) {
        return e.contains(name) && e[name].is_number_integer();
    };
    auto text = [&](const char* name) { return e.contains(name) && e[name].is_string(); };
    for (const char* name : {"id", "port", "longitude", "latitude", "assign"})
        if (!integer(name)) return where + "." + name + " must be an integer";
    for (const char* name : {"host", "name", "city"})
        if (!text(name)) return where + "." + name + " must be a text";
    if (e["host"].get<std::string>().empty()) return where + ".host is empty";
    auto port = e["port"].get<std::int64_t>();
    if (port < 1 || port > 65535) return where + ".port is outside 1..65535";
    auto lon = e["longitude"].get<std::int64_t>(), lat = e["latitude"].get<std::int64_t>();
    // The bounds are in 1e-7 degree units: 180 degrees is 1,800,000,000 and 90 degrees is
    // 900,000,000.
    if (lon < -1'800'000'000 || lon > 1'800'000'000 || lat < -900'000'000 || lat > 900'000'000)
        return where + ": longitude/latitude are in 1e-7 degree and must lie on the globe";
    return std::nullopt;
}

}  // namespace

std::optional<Catalogue> Catalogue::load(const std::string& path, std::string& error) {
    // Reads the whole file in binary mode so the bytes reach the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read catalogue " + path;
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto catalogue = fromText(text.str(), error);
    // Prefixes the path, for example "cat.json: \"servers\" must be an array".
    if (!catalogue) error = path + ": " + error;
    return catalogue;
}

std::optional<Catalogue> Catalogue::fromText(const std::string& text, std::string& error) {
    // Parses without exceptions, so bad JSON comes back as a discarded value instead of throwing.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    if (!doc.contains("servers") || !doc["servers"].is_array()) {
        error = "\"servers\" must be an array";
        return std::nullopt;
    }
    const auto& servers = doc["servers"];
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (auto problem = checkEntry(servers[i], i)) {
            error = *problem;
            return std::nullopt;
        }
    }
    // An absent member passes. A member that is present with the wrong type fails and sets error.
    auto member = [&](const char* name, auto check, const char* what) {
        if (doc.contains(name) && !check(doc[name])) {
            error = std::string("\"") + name + "\" must be " + what;
            return false;
        }
        return true;
    };
    auto isText = [](const nlohmann::json& j) { return j.is_string(); };
    auto isInt = [](const nlohmann::json& j) { return j.is_number_integer(); };
    // lon and lat accept floats as well as integers, while multi and sort must be integers.
    auto isNumber = [](const nlohmann::json& j) { return j.is_number(); };
    if (!member("version", isText, "a text") || !member("isp", isText, "a text") ||
        !member("org", isText, "a text") || !member("multi", isInt, "an integer") ||
        !member("sort", isInt, "an integer") || !member("lon", isNumber, "a number") ||
        !member("lat", isNumber, "a number"))
        return std::nullopt;
    // The answer always carries these; a client treats absent ones as 0/null.
    if (!doc.contains("version")) doc["version"] = RATEMARK_SERVER_APP_VERSION;
    // "org" is checked but gets no default.
    if (!doc.contains("multi")) doc["multi"] = 1;
    if (!doc.contains("sort")) doc["sort"] = 0;
    if (!doc.contains("isp")) doc["isp"] = "";
    if (!doc.contains("lon")) doc["lon"] = 0.0;
    if (!doc.contains("lat")) doc["lat"] = 0.0;
    return Catalogue(std::move(doc));
}

Catalogue Catalogue::forPorts(const std::string& host, const std::vector<std::uint16_t>& ports) {
    nlohmann::json servers = nlohmann::json::array();
    // Ids count up from 1 in port order, and the names follow them: "Local 1", "Local 2", and so
    // on.
    std::int64_t id = 1;
    for (auto port : ports) {
        servers.push_back({{"id", id},
                           {"host", host},
                           {"port", port},
                           {"name", "Local " + std::to_string(id)},
                           {"city", "Localhost"},
                           {"longitude", 0},
                           {"latitude", 0},
                           {"assign", 1}});
        ++id;
    }
    nlohmann::json doc = {{"version", RATEMARK_SERVER_APP_VERSION},
                          {"multi", 1},
                          {"sort", 0},
                          {"isp", "Local"},
                          {"lon", 0.0},
                          {"lat", 0.0},
                          {"servers", servers}};
    return Catalogue(std::move(doc));
}

nlohmann::json Catalogue::initAnswer(const std::string& key,
                                     const std::string& clientAddress) const {
    // Copies the document so it stays unchanged. key, ip and status overwrite any members of the
    // same name in the file.
    nlohmann::json answer = document_;
    answer["key"] = key;
    answer["ip"] = clientAddress;
    answer["status"] = "OK";
    return answer;
}

}  // namespace ratemark::server
