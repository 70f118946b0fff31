/*
 * Holds one host interface with its MTU limits, names, hardware address and kind, and formats it
 * as a single log line. The constructor moves the string arguments into the fields.
 */
#include "records/NetworkInterfaceItem.h"

#include <string>
#include <utility>

namespace ratemark {

NetworkInterfaceItem::NetworkInterfaceItem(std::int32_t mtuCurrent_, std::int32_t mtuMin_,
                                           std::int32_t mtuMax_, std::string displayName_,
                                           std::string bsdName_, std::string macAddress_,
                                           std::string type_)
    : mtuCurrent(mtuCurrent_),
      mtuMin(mtuMin_),
      mtuMax(mtuMax_),
      displayName(std::move(displayName_)),
      bsdName(std::move(bsdName_)),
      macAddress(std::move(macAddress_)),
      type(std::move(type_)) {}

std::string NetworkInterfaceItem::description() const {
    // The MTU figures are joined with ';' in the order current, minimum, maximum: 1500;68;9000.
    return "Name: " + displayName + " | Type: " + type + " | BSD: " + bsdName + " | MAC:" + macAddress +
           " | MTU curr;min;max: " + std::to_string(mtuCurrent) + ";" + std::to_string(mtuMin) + ";" + std::to_string(mtuMax);
}

}  // namespace ratemark
