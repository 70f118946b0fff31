/*
 * Turns the JSON of `ip -d -j link show` into a map from interface name to its details. A member
 * that is missing or has the wrong type leaves the default value in place.
 */
#include "host/IpLinkParser.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace ratemark {
namespace {

// Reads an integer member as int32; a missing key, a non-integer, a negative value or anything
// above 2147483647 all give 0, the "not printed" value.
std::int32_t int32Member(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return 0;
    auto v = it->get<std::int64_t>();
    if (v < 0 || v > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(v);
}

std::string textMember(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::map<std::string, LinkDetails> IpLinkParser::parse(std::string_view json) {
    std::map<std::string, LinkDetails> links;
    // Bad text parses to a discarded value instead of throwing, so it gives an empty map.
    auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!doc.is_array()) return links;
    for (const auto& l : doc) {
        if (!l.is_object()) continue;
        std::string name = textMember(l, "ifname");
        // An object without a name cannot be a map key, so it is skipped.
        if (name.empty()) continue;
        LinkDetails d;
        d.mtu = int32Member(l, "mtu");
        d.minMtu = int32Member(l, "min_mtu");
        d.maxMtu = int32Member(l, "max_mtu");
        d.linkType = textMember(l, "link_type");
        d.address = textMember(l, "address");
        if (auto it = l.find("linkinfo"); it != l.end() && it->is_object())
            d.kind = textMember(*it, "info_kind");
        if (auto it = l.find("flags"); it != l.end() && it->is_array()) {
            // Only the flag word "UP" sets up; every other flag, such as LOWER_UP, is ignored.
            for (const auto& f : *it)
                if (f.is_string() && f.get<std::string>() == "UP") d.up = true;
        }
        // When a name appears twice, the later object replaces the earlier one.
        links[name] = d;
    }
    return links;
}

}  // namespace ratemark
