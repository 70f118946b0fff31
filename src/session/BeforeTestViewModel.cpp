/*
 * Turns a CertificationDataItem into the localised texts of the before-test screen: a title, six
 * hint rows each with a pass flag, an optional details text, a connection-info text and the
 * read-aloud announcement. All wording comes from DeviceInfoHelper::getLanguageText keys, and
 * numbers are formatted through cfmt. setUserHints joins title, rows and detailsAvailable into the
 * single call the view needs.
 */
#include "session/BeforeTestViewModel.h"

#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/PrintableText.h"
#include "records/CertificationDataItem.h"

namespace ratemark {
namespace {

std::string text(const std::string& key) {
    return DeviceInfoHelper::getLanguageText(key);
}

// Integer division truncates toward zero, so -1 b/s shows as 0 Mb/s.
std::string mbps(std::int64_t bitsPerSecond) {
    // 12,500,000 b/s shows as "12" and 999,999 b/s as "0", since the fraction is dropped, not
    // rounded.
    return cfmt::d(bitsPerSecond / 1000000);
}

}  // namespace

std::string BeforeTestViewModel::userHintsTitle() {
    return text("InformacjeSrodowiskoPomiarowe");
}

std::vector<UserHintRow> BeforeTestViewModel::userHintRows(const CertificationDataItem& cdi) {
    const std::string kind = cdi.isInterfaceEthernet() ? text("Kablowe")
                             : cdi.isInterfaceWifi()   ? text("WiFi")
                                                       : text("Nieznane");
    std::vector<UserHintRow> rows;
    // The flag needs both Ethernet and an acceptable speed, so a WiFi link shows as failed
    // whatever its speed.
    rows.push_back({text("Polaczenie") + " " + kind + " " + mbps(cdi.interfaceSpeed) + " Mb/s",
                    cdi.isInterfaceEthernet() && cdi.isInterfaceSpeedOK()});
    rows.push_back(
        {text("ObciazenieProcesora") + " " + cfmt::f(cdi.avgCpuUsage, 2) + "%", cdi.isCpuLoadOK()});
    rows.push_back({text("WykorzystanieLacza") + " " + mbps(cdi.avgBackgroundTrafficDown) + " Mb/s",
                    cdi.isCrossTrafficOK()});
    // The word and the flag both come from isVpnOK, so an OK row always reads as inactive.
    rows.push_back(
        {text("PolaczenieVPN") + " " + (cdi.isVpnOK() ? text("Nieaktywne") : text("Aktywne")),
         cdi.isVpnOK()});
    rows.push_back({text("PodlaczoneZasilanieAC"), cdi.isPowerLineStatusOK()});
    rows.push_back({text("WarunkiPoprawnegoPomiaru"), cdi.isCorrectMeasurement()});
    return rows;
}

bool BeforeTestViewModel::detailsAvailable(const CertificationDataItem& cdi) {
    return !cdi.isCorrectMeasurement();
}

std::string BeforeTestViewModel::userHintsDetailsText(const CertificationDataItem& cdi) {
    // Empty exactly when detailsAvailable is false, so the button and the text agree.
    if (cdi.isCorrectMeasurement()) return "";
    std::string s;
    if (!cdi.isInterfaceSpeedOK())
        s += text("PomiarInformacja1") + " " + mbps(cdi.interfaceSpeed) + " Mb/s.\n\n";
    if (!cdi.isInterfaceEthernet())
        s += text("PomiarInformacja2") + " " +
             DeviceInfoHelper::typeIntToString(cdi.interfaceType) + ".\n\n";
    if (!cdi.isVirtualizationOK()) s += text("PomiarInformacja4") + ".\n\n";
    if (!cdi.isVpnOK()) s += text("PomiarInformacja5") + " " + cdi.VPNInterfaceInfo + ".\n\n";
    // Duplex is judged only on Ethernet; on any other link this paragraph is never added.
    if (cdi.isInterfaceEthernet() && !cdi.isFullDuplexOK())
        s += text("PomiarInformacja6") + " half-duplex.\n\n";
    if (!cdi.isCpuLoadOK())
        s += text("PomiarInformacja7Txt1") + " " + cfmt::f(cdi.avgCpuUsage, 2) + "%. " +
             text("PomiarInformacja7Txt2") + "\n\n";
    if (!cdi.isPowerLineStatusOK()) s += text("PomiarInformacja8") + ".\n\n";
    if (!cdi.isCrossTrafficOK()) {
        // When both figures are -1 the paragraph carries no numbers, only its own text.
        if (cdi.avgBackgroundTrafficDown == -1 && cdi.avgBackgroundTrafficUp == -1) {
            s += text("PomiarInformacja9Txt4") + "\n\n";
        } else {
            // Single precision, as the figures were always shown.
            const float down = static_cast<float>(cdi.avgBackgroundTrafficDown) / 1000000.0f;
            const float up = static_cast<float>(cdi.avgBackgroundTrafficUp) / 1000000.0f;
            s += text("PomiarInformacja9Txt1") + " " + cfmt::f(down, 2) + " Mb/s " +
                 text("PomiarInformacja9Txt2") + " " + cfmt::f(up, 2) + " Mb/s " +
                 text("PomiarInformacja9Txt3") + "\n\n";
        }
    }
    return s;
}

void BeforeTestViewModel::setUserHints(SessionView& view, const CertificationDataItem& cdi) {
    view.setUserHints(userHintsTitle(), userHintRows(cdi), detailsAvailable(cdi));
}

std::string BeforeTestViewModel::connectionInfoText(const std::string& ip, const std::string& isp) {
    // Both come from the service: neither may add a line or steer a terminal.
    return text("Adres IP") + ": " + printableText(ip) + "\n" + text("Operator") + ": " + printableText(isp);
}

std::string BeforeTestViewModel::loadInfoAnnouncement() {
    std::string s;
    // Keys PrzedTestem1 through PrzedTestem7 are joined in order with no separator, so each text
    // must carry its own spacing.
    for (int i = 1; i <= 7; ++i) s += text("PrzedTestem" + std::to_string(i));
    return s;
}

}  // namespace ratemark
