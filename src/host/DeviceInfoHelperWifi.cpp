// Radio figures of the current Wi-Fi link.
#include "host/DeviceInfoHelper.h"
#include "host/HostSources.h"
#include "host/InterfaceClassifier.h"
#include "host/IwParser.h"
#include "host/ProcNetWirelessParser.h"
#include "records/MiscItem.h"

namespace ratemark {
namespace {

// The Wi-Fi interface in use: the default interface when it is one, else the first
// wireless interface the kernel lists; "" when there is none.
std::string currentWifiInterface() {
    const std::string def = DeviceInfoHelper::getDefaultNetworkInterfaceID();
    if (InterfaceClassifier::isValidName(def) &&
        InterfaceClassifier::classify(InterfaceClassifier::readFacts(def)).type == "IEEE80211")
        return def;
    for (const auto& name : DeviceInfoHelper::getNetworkInterfaces()) {
        if (InterfaceClassifier::classify(InterfaceClassifier::readFacts(name)).type == "IEEE80211")
            return name;
    }
    return "";
}

}  // namespace

void DeviceInfoHelper::getWifiInfo(MiscItem* mi) {
    if (!mi) return;
    const std::string dev = currentWifiInterface();
    if (dev.empty()) return;
    auto sources = HostSources::current();
    WifiLink link = IwParser::parseLink(sources->run({"iw", "dev", dev, "link"}).value_or(""));
    // Without a link there is no radio figure to report; the record keeps its
    // "not measured" values rather than a signal of 0 dBm read as perfect quality.
    if (!link.connected) return;
    mi->wifiInfoType = getWifiType(IwParser::phyMode(link));
    mi->wifiInfoChannel =
        IwParser::parseChannel(sources->run({"iw", "dev", dev, "info"}).value_or(""));
    mi->wifiInfoSpeed = static_cast<std::int64_t>(IwParser::txBitsPerSecond(link));
    if (link.signalDbm) {
        mi->wifiInfoRSSI = *link.signalDbm;
        mi->wifiInfoSignalQuality = dbmToQuality(*link.signalDbm);
        auto noise = ProcNetWirelessParser::noiseDbm(
            sources->readFile("/proc/net/wireless").value_or(""), dev);
        if (noise) mi->wifiInfoSNR = *link.signalDbm - *noise;
    }
}

std::string DeviceInfoHelper::getWifiType(std::int32_t phyMode) {
    switch (phyMode) {
        case 1:
            return "802.11a";
        case 2:
            return "802.11b";
        case 3:
            return "802.11g";
        case 4:
            return "802.11n";
        case 5:
            return "802.11ac";
        default:
            return "";
    }
}

std::int32_t DeviceInfoHelper::dbmToQuality(std::int32_t dbm) {
    if (dbm < -99) return 0;
    if (dbm > -51) return 100;
    return 2 * (dbm + 100);
}

}  // namespace ratemark
