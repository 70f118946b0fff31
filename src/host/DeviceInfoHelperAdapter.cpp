// The network adapter behind an interface: model, driver, duplex.
#include "host/DeviceInfoHelper.h"
#include "host/HostSources.h"
#include "host/InterfaceClassifier.h"
#include "host/LabelledLines.h"
#include "host/PciIds.h"
#include "host/TextUtil.h"
#include "records/CertificationDataItem.h"
#include "records/MiscItem.h"

namespace ratemark {
namespace {

struct DriverInfo {
    std::string driver;
    std::string version;
    std::string firmware;
};

// Reads driver, version and firmware-version from the labelled lines of ethtool -i; when the tool
// gives no output every field stays empty.
DriverInfo driverInfo(const std::string& id) {
    DriverInfo info;
    auto out = HostSources::current()->run({"ethtool", "-i", id});
    if (!out) return info;
    info.driver = LabelledLines::value(*out, "driver").value_or("");
    info.version = LabelledLines::value(*out, "version").value_or("");
    info.firmware = LabelledLines::value(*out, "firmware-version").value_or("");
    // Drivers without firmware print "N/A" or nothing.
    if (info.firmware == "N/A") info.firmware.clear();
    return info;
}

}  // namespace

void DeviceInfoHelper::getNetworkAdapterInfo(const std::string& interfaceID,
                                             std::int32_t interfaceType,
                                             std::int64_t interfaceSpeed, MiscItem* mi,
                                             CertificationDataItem* cdi) {
    // Only Ethernet and Wi-Fi are described; for any other type mi and cdi are left untouched.
    if (interfaceType != kTypeEthernet && interfaceType != kTypeWifi) return;
    // A name the classifier rejects never reaches the /sys path or the ethtool argument.
    if (!InterfaceClassifier::isValidName(interfaceID)) return;
    auto sources = HostSources::current();
    const std::string base = "/sys/class/net/" + interfaceID;
    // Nothing is known about an interface the kernel does not list.
    if (!sources->exists(base)) return;
    // vendor and device are the PCI identifiers from sysfs; an empty vendor leaves the model name
    // empty through getNetworkAdapterName.
    const std::string dev = base + "/device/";
    const std::string vendor = sources->readTrimmed(dev + "vendor");
    const std::string device = sources->readTrimmed(dev + "device");
    DriverInfo info = driverInfo(interfaceID);

    // Both branches write the same nine fields of mi, so no value from an earlier interface is
    // left behind.
    if (interfaceType == kTypeEthernet) {
        const bool fullDuplex = sources->readTrimmed(base + "/duplex") == "full";
        if (mi) {
            mi->netAdapterType = vendor.empty() ? "" : "Ethernet Controller";
            // Composed as "[name] [subsystem vendor, subsystem device, revision]".
            mi->netAdapterModel = "[" + getNetworkAdapterName(vendor, device) + "] [" +
                                  sources->readTrimmed(dev + "subsystem_vendor") + ", " +
                                  sources->readTrimmed(dev + "subsystem_device") + ", " +
                                  sources->readTrimmed(dev + "revision") + "]";
            mi->netAdapterDescription = info.driver;
            mi->netAdapterDuplex = "";
            mi->netAdapterFullDuplex = fullDuplex ? 1 : 0;
            // With firmware the text is "firmware | version", for example "1.2 | 5.4"; without
            // firmware it is just the driver version.
            mi->netAdapterDriverVersion =
                info.firmware.empty() ? info.version : info.firmware + " | " + info.version;
            mi->netAdapterDriverDate = "";
            mi->netAdapterDriverProvider = "";
            mi->netAdapterSpeed = interfaceSpeed;
        }
        // Full duplex comes only from the kernel's duplex file; Wi-Fi is always recorded as not
        // full duplex.
        if (cdi) cdi->fullDuplex = fullDuplex;
        return;
    }
    if (mi) {
        mi->netAdapterModel = getNetworkAdapterName(vendor, device);
        // For Wi-Fi only the firmware is kept as the driver version, and no adapter type is set.
        mi->netAdapterDriverVersion = info.firmware;
        mi->netAdapterSpeed = interfaceSpeed;
        mi->netAdapterFullDuplex = 0;
        mi->netAdapterType = "";
        mi->netAdapterDescription = "";
        mi->netAdapterDuplex = "";
        mi->netAdapterDriverDate = "";
        mi->netAdapterDriverProvider = "";
    }
    if (cdi) cdi->fullDuplex = false;
}

std::string DeviceInfoHelper::getValueFromProfiler(const std::string& output,
                                                   const std::string& valueName,
                                                   const std::string& activeInterfaceID,
                                                   bool reverse) {
    // Splits on newlines and keeps empty lines, so output ending in a newline yields a final empty
    // line, and empty output yields one empty line.
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        while (start <= output.size()) {
            std::size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            lines.push_back(output.substr(start, end - start));
            start = end + 1;
        }
    }
    // The first line mentioning the interface anchors the search; without such a line the value is
    // "".
    std::size_t idLine = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (text::contains(lines[i], activeInterfaceID)) {
            idLine = i;
            break;
        }
    }
    if (idLine == lines.size()) return "";
    const std::string* found = nullptr;
    // The forward search includes the anchor line itself and runs to the end of the output.
    if (!reverse) {
        for (std::size_t i = idLine; i < lines.size() && !found; ++i)
            if (text::contains(lines[i], valueName)) found = &lines[i];
    } else {
        // The backward search walks from the anchor toward the top and stops before the first
        // line, so an anchor on the first line finds nothing.
        if (idLine == 0) return "";
        for (std::size_t i = idLine; i >= 1 && !found; --i)
            if (text::contains(lines[i], valueName)) found = &lines[i];
    }
    if (!found) return "";
    // Every occurrence of the label is removed, not just the first, and the rest is trimmed; label
    // "Speed:" on "  Speed: 1000" gives "1000".
    return text::trim(text::removeAll(*found, valueName));
}

std::string DeviceInfoHelper::getNetworkAdapterName(const std::string& key,
                                                    const std::string& subkey) {
    // An empty vendor id returns at once without loading the PCI table.
    if (key.empty()) return "";
    return PciIds::lookup(PciIds::loadDatabase(), key, subkey);
}

}  // namespace ratemark
