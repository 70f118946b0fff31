/*
 * reset() puts customServer back to -2, which is distinct from -1 (automatic selection).
 */
#include "records/CustomItem.h"

namespace ratemark {

void CustomItem::reset() {
    maxServers = -1;
    customServer = -2;
    servers.clear();
    dual = -1;
    dualSpeed = -1;
    dualDownload = -1;
    dualUpload = -1;
    sort = -1;
}

}  // namespace ratemark
