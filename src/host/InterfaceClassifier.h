#pragma once

#include <string>

namespace ratemark {

// What sysfs and `ip -d link` say about one interface.
struct InterfaceFacts {
    int arphrdType =
        -1;  // /sys/class/net/IF/type (1 Ethernet, 512 PPP, 772 loopback, …); -1 unknown
    std::string devType;  // DEVTYPE of /sys/class/net/IF/uevent ("wlan", "bluetooth", "wwan", …)
    bool wireless = false;  // /sys/class/net/IF/wireless or phy80211 exists
    std::string
        kind;  // linkinfo kind of a virtual interface ("veth", "bridge", …); "" for hardware
};

// Kind of an interface in the words the interface list and the type codes use.
struct InterfaceClass {
    std::string type;  // "Ethernet", "IEEE80211", "Bluetooth", "PPP", "WWAN", "Bridge"; "" unknown
    std::string
        displayName;  // "Ethernet", "Wi-Fi", "Bluetooth PAN", …; "" when the kind has no name
    bool loopback = false;  // the loopback interface, which the list leaves out
};

// Classifies interfaces and guards the names used in sysfs paths and tool arguments.
class InterfaceClassifier {
  public:
    InterfaceClassifier() = delete;

    static InterfaceClass classify(const InterfaceFacts& facts);
    // Reads the facts of `name` below the host root (kind left empty).
    static InterfaceFacts readFacts(const std::string& name);
    // A kernel interface name: 1 to 15 characters, no '/', blank or control
    // character, not "." or "..". Anything else never reaches a path or a tool.
    static bool isValidName(const std::string& name);
};

}  // namespace ratemark
