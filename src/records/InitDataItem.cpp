/*
 * Builds the init record member by member through JsonMember, so one bad member leaves only its
 * own field empty.
 */
#include "records/InitDataItem.h"

#include "records/JsonMember.h"

namespace ratemark {

InitDataItem::InitDataItem(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return;
    const auto& d = dictionary;
    version = JsonMember::text(d, "version");
    // A stats member that is a string or number is dropped and leaves the field nullopt.
    if (auto it = d.find("stats"); it != d.end() && (it->is_object() || it->is_array()))
        stats = *it;
    key = JsonMember::text(d, "key");
    ip = JsonMember::text(d, "ip");
    if (auto it = d.find("servers"); it != d.end() && it->is_array()) servers = *it;
    isp = JsonMember::text(d, "isp");
    org = JsonMember::text(d, "org");
    // A missing or unreadable position becomes 0.0, which cannot be told apart from a real zero.
    lon = JsonMember::number(d, "lon").value_or(0.0);
    lat = JsonMember::number(d, "lat").value_or(0.0);
    status = JsonMember::text(d, "status");
    // multi and sort fall back to 0 when they are absent or outside the int32 range.
    multi = JsonMember::int32(d, "multi").value_or(0);
    sort = JsonMember::int32(d, "sort").value_or(0);
}

}  // namespace ratemark
