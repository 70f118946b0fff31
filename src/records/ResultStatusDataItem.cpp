/*
 * Reads a result answer's id, status and integrity leniently through JsonMember.
 */
#include "records/ResultStatusDataItem.h"

#include "records/JsonMember.h"

namespace ratemark {

ResultStatusDataItem::ResultStatusDataItem(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return;
    resultId = JsonMember::text(dictionary, "id");
    status = JsonMember::text(dictionary, "status");
    // A missing integrity reads as 0.
    integrity = JsonMember::int32(dictionary, "integrity").value_or(0);
}

}  // namespace ratemark
