// Interface counters, background traffic, processor and memory load.
#include <chrono>
#include <thread>

#include "host/DeviceInfoHelper.h"
#include "host/HostSources.h"
#include "host/InterfaceClassifier.h"
#include "host/LabelledLines.h"
#include "host/PsParser.h"
#include "host/TextUtil.h"
#include "records/CertificationDataItem.h"

namespace ratemark {
namespace {

// One counter of /sys/class/net/IF/statistics; nothing when unreadable.
std::optional<std::int64_t> counter(const std::string& id, const char* name) {
    // The name check comes before the path is built, so an invalid name never becomes part of a
    // sysfs path.
    if (!InterfaceClassifier::isValidName(id)) return std::nullopt;
    std::string v =
        HostSources::current()->readTrimmed("/sys/class/net/" + id + "/statistics/" + name);
    if (v.empty()) return std::nullopt;
    return text::leadingInt(v);
}

}  // namespace

// An unreadable counter counts as 0, which setBackgroundTraffic treats as a failed read.
std::int64_t DeviceInfoHelper::getInterfacePacketsReceived(const std::string& interfaceID) {
    return counter(interfaceID, "rx_packets").value_or(0);
}

std::int64_t DeviceInfoHelper::getInterfaceReceivedBytes(const std::string& interfaceID) {
    return counter(interfaceID, "rx_bytes").value_or(0);
}

std::int64_t DeviceInfoHelper::getInterfacePacketsSent(const std::string& interfaceID) {
    return counter(interfaceID, "tx_packets").value_or(0);
}

std::int64_t DeviceInfoHelper::getInterfaceSentBytes(const std::string& interfaceID) {
    return counter(interfaceID, "tx_bytes").value_or(0);
}

// Sums the receive and transmit error counters. If either one is unreadable, the result is 0
// rather than half a sum.
std::int64_t DeviceInfoHelper::getInterfacePacketsResent(const std::string& interfaceID) {
    auto rx = counter(interfaceID, "rx_errors");
    auto tx = counter(interfaceID, "tx_errors");
    return rx && tx ? *rx + *tx : 0;
}

// Reads both byte counters, waits in one-second steps for the requested number of seconds, and
// reads them again. With zero or negative seconds, no waiting happens and setBackgroundTraffic
// leaves the record untouched.
void DeviceInfoHelper::measureSystemLoad(const std::string& interfaceID, std::int32_t seconds,
                                         std::int64_t /*interfaceSpeed*/,
                                         CertificationDataItem* cdi) {
    const std::int64_t r1 = getInterfaceReceivedBytes(interfaceID);
    const std::int64_t s1 = getInterfaceSentBytes(interfaceID);
    for (std::int32_t i = 0; i < seconds; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::int64_t r2 = getInterfaceReceivedBytes(interfaceID);
    const std::int64_t s2 = getInterfaceSentBytes(interfaceID);
    setBackgroundTraffic(r1, s1, r2, s2, seconds, cdi);
}

// Converts a byte difference into bit/s. For example, r1 = 1,000,000, r2 = 3,500,000 and seconds =
// 5 give 2,500,000 × 8 / 5 = 4,000,000.
void DeviceInfoHelper::setBackgroundTraffic(std::int64_t r1, std::int64_t s1, std::int64_t r2,
                                            std::int64_t s2, std::int32_t seconds,
                                            CertificationDataItem* cdi) {
    if (!cdi || seconds <= 0) return;
    // A counter that went back (a failed read, an interface made anew) measured nothing.
    cdi->avgBackgroundTrafficDown = r1 == 0 || r2 < r1 ? -1 : (r2 - r1) * 8 / seconds;
    cdi->avgBackgroundTrafficUp = s1 == 0 || s2 < s1 ? -1 : (s2 - s1) * 8 / seconds;
}

// Averages only the newest itemsToCalculate entries at the end of the list. A count of zero, a
// negative count or one beyond the list size uses the whole list. For example, {10, 20, 30, 40}
// with 2 gives (30 + 40) / 2 = 35. An empty list gives 0.
double DeviceInfoHelper::getCPUAverageLoadFromList(const std::vector<double>& list,
                                                   std::int32_t itemsToCalculate) {
    if (list.empty()) return 0.0;
    std::size_t n = itemsToCalculate > 0 ? static_cast<std::size_t>(itemsToCalculate) : 0;
    if (n == 0 || n > list.size()) n = list.size();
    double sum = 0.0;
    for (std::size_t i = list.size() - n; i < list.size(); ++i) sum += list[i];
    return sum / static_cast<double>(n);
}

std::int64_t DeviceInfoHelper::getTotalMemory() {
    // An unreadable /proc/meminfo gives 0 MiB.
    auto meminfo = HostSources::current()->readFile("/proc/meminfo");
    if (!meminfo) return 0;
    // "MemTotal:  16318412 kB": kB >> 10 is bytes >> 20.
    return text::leadingInt(LabelledLines::value(*meminfo, "MemTotal").value_or("")) >> 10;
}

// Adds up the %mem column over every process, giving the total share of memory in use. A ps
// command that cannot run gives 0.
double DeviceInfoHelper::getMemoryPercentage() {
    auto out = HostSources::current()->run({"ps", "-A", "-o", "%mem"});
    return out ? PsParser::sumColumn(*out) : 0.0;
}

}  // namespace ratemark
