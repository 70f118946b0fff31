#pragma once

#include <string>
#include <string_view>

namespace ratemark {

// Names from a database in the public pci.ids format.
class PciIds {
  public:
    PciIds() = delete;

    // "Vendor Device" names for the two IDs (hex, with or without "0x", any case) from
    // `database`: the vendor line that starts with the vendor ID, then the device
    // line of that vendor that starts with the device ID; tabs and double blanks
    // removed. "" without a vendor ID or vendor line; the vendor name alone without
    // a device ID or when the vendor lists no such device.
    static std::string lookup(std::string_view database, std::string vendorId,
                              std::string deviceId);

    // Text of the database: /usr/share/misc/pci.ids or /usr/share/hwdata/pci.ids below
    // the host root, else pci.ids among the application's resources; "" when none.
    static std::string loadDatabase();
};

}  // namespace ratemark
