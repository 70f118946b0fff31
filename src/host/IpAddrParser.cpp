/*
 * Reads the JSON of `ip -j addr show` and tells whether the first IPv4 address of one interface
 * carries the dynamic flag; malformed text and every missing piece give false.
 */
#include "host/IpAddrParser.h"

#include <nlohmann/json.hpp>

namespace ratemark {
namespace {

// Value of a string member, or "" when the key is absent or does not hold a string.
std::string name(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool IpAddrParser::firstIPv4IsDynamic(std::string_view json, const std::string& dev) {
    // Parsing without exceptions gives a discarded value for bad input, and that value fails the
    // array check.
    auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!doc.is_array()) return false;
    for (const auto& l : doc) {
        if (!l.is_object() || name(l, "ifname") != dev) continue;
        auto infos = l.find("addr_info");
        if (infos == l.end() || !infos->is_array()) return false;
        for (const auto& a : *infos) {
            if (!a.is_object() || name(a, "family") != "inet") continue;
            auto d = a.find("dynamic");
            return d != a.end() && d->is_boolean() && d->get<bool>();
        }
        // Only the first object for the interface is examined; if it has no IPv4 entry, the answer
        // is false.
        return false;
    }
    return false;
}

}  // namespace ratemark
