/*
 * Decides what kind of link an interface is from its sysfs facts. readFacts reads the ARPHRD type,
 * the uevent DEVTYPE and the wireless markers below the host root, and classify tests them in a
 * fixed order, so the first rule that matches wins. isValidName checks every name before it is
 * joined into a /sys path.
 */
#include "host/InterfaceClassifier.h"

#include "host/HostSources.h"
#include "host/LabelledLines.h"
#include "host/TextUtil.h"

namespace ratemark {
namespace {

// ARPHRD link-type codes as /sys/class/net/IF/type prints them.
constexpr int kArphrdEther = 1;
constexpr int kArphrdPpp = 512;
constexpr int kArphrdRawIp = 519;
constexpr int kArphrdLoopback = 772;

}  // namespace

InterfaceClass InterfaceClassifier::classify(const InterfaceFacts& f) {
    if (f.arphrdType == kArphrdLoopback) return {"", "", true};
    if (f.arphrdType == kArphrdPpp || f.kind == "ppp") return {"PPP", "PPP", false};
    // Tested before the Ethernet rule, so an interface that also reports type 1 but has wireless
    // markers is classed as Wi-Fi.
    if (f.wireless || f.devType == "wlan") return {"IEEE80211", "Wi-Fi", false};
    if (f.devType == "bluetooth" || f.kind == "bnep") return {"Bluetooth", "Bluetooth PAN", false};
    if (f.devType == "wwan" || f.arphrdType == kArphrdRawIp) return {"WWAN", "WWAN", false};
    if (f.arphrdType == kArphrdEther) {
        // VLANs and bonds carry the traffic of a wired port; other virtual devices
        // (veth, ifb, dummy, tap, …) are not a link the verdict may call Ethernet.
        if (f.kind.empty() || f.kind == "vlan" || f.kind == "macvlan" || f.kind == "bond" ||
            f.kind == "team")
            return {"Ethernet", "Ethernet", false};
        if (f.kind == "bridge") return {"Bridge", "Bridge", false};
    }
    // Anything left unmatched is unknown, for example an interface of type 1 whose kind is "veth".
    return {"", "", false};
}

InterfaceFacts InterfaceClassifier::readFacts(const std::string& name) {
    InterfaceFacts f;
    // An invalid name gives the default facts (type -1, no DEVTYPE, not wireless), which classify
    // reports as unknown.
    if (!isValidName(name)) return f;
    auto sources = HostSources::current();
    const std::string base = "/sys/class/net/" + name;
    std::string type = sources->readTrimmed(base + "/type");
    // A missing or empty type file leaves the type at -1.
    if (!type.empty()) f.arphrdType = static_cast<int>(text::leadingInt(type));
    if (auto uevent = sources->readFile(base + "/uevent"))
        f.devType = LabelledLines::value(*uevent, "DEVTYPE", '=').value_or("");
    f.wireless = sources->exists(base + "/wireless") || sources->exists(base + "/phy80211");
    return f;
}

bool InterfaceClassifier::isValidName(const std::string& name) {
    // 15 characters is the kernel's limit for an interface name, and "." or ".." would point
    // outside /sys/class/net.
    if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c <= ' ' || c == '/' || c == 0x7f || c == ':') return false;
    }
    return true;
}

}  // namespace ratemark
