// Description of the computer: OS, processor, disk, firewall, virtualisation,
// power and the software that may shape traffic.
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>

#include "host/DeviceInfoHelper.h"
#include "host/FirewallRulesParser.h"
#include "host/HostSources.h"
#include "host/LabelledLines.h"
#include "host/LsblkParser.h"
#include "host/SystemctlParser.h"
#include "host/TextUtil.h"

namespace ratemark {
namespace {

// Returns true at the first marker found as a substring, and the flag chooses case-insensitive or
// exact matching.
bool containsAny(const std::string& s, std::initializer_list<const char*> markers,
                 bool ignoreCase) {
    for (const char* m : markers) {
        if (ignoreCase ? text::containsNoCase(s, m) : text::contains(s, m)) return true;
    }
    return false;
}

// Prefers /etc/os-release and uses /usr/lib/os-release only when the first cannot be read. It
// returns the value after '=' for the key, or "" when the key or both files are missing.
std::string osRelease(const char* key) {
    auto sources = HostSources::current();
    auto text = sources->readFile("/etc/os-release");
    if (!text) text = sources->readFile("/usr/lib/os-release");
    return text ? LabelledLines::value(*text, key, '=').value_or("") : "";
}

// A failed `lsblk` gives a default RootDisk, which the disk queries treat as not found.
RootDisk rootDisk() {
    auto out = HostSources::current()->run({"lsblk", "-J", "-o", "NAME,MODEL,ROTA,MOUNTPOINT"});
    return out ? LsblkParser::rootDisk(*out) : RootDisk{};
}

// systemd-detect-virt names hypervisors by lower-case identifiers; map the ones
// that stand for a marked vendor to that vendor's marker.
std::string vendorOfDetectVirt(const std::string& id) {
    // Matches exact lower-case identifiers. For example, "kvm" gives "QEMU", while "none" or an
    // unlisted hypervisor adds nothing.
    static const std::pair<const char*, const char*> table[] = {
        {"qemu", "QEMU"},         {"kvm", "QEMU"},    {"vmware", "VMWARE"},
        {"oracle", "VIRTUALBOX"}, {"bochs", "BOCHS"}, {"parallels", "PARALLELS"},
        {"openvz", "VIRTUOZZO"},
    };
    for (const auto& [name, vendor] : table)
        if (id == name) return vendor;
    return "";
}

}  // namespace

// Matching is case-sensitive against upper-case markers, so only text holding these exact
// upper-case forms matches.
bool DeviceInfoHelper::containsVirtualizationMarker(const std::string& s) {
    return containsAny(s, {"VMWARE", "QEMU", "VIRTUALBOX", "BOCHS", "VIRTUOZZO", "PARALLELS"},
                       false);
}

// Case-insensitive substring test, so a marker matches anywhere inside a process name.
bool DeviceInfoHelper::containsShaperProcessMarker(const std::string& name) {
    return containsAny(
        name,
        {"NLClientApp", "NLSvc", "BWMeter", "SeriousBit.NetBalancer", "BMCore", "BMGUI",
         "cfosspeed", "spd", "TrafAdmin", "TrafMonitor", "TrafSvc", "NetPeeker"},
        true);
}

bool DeviceInfoHelper::containsShaperServiceMarker(const std::string& label) {
    return containsAny(label,
                       {"nlsvc", "NetLimiter", "BWMeterConSvc", "BMService", "NetBalancerService",
                        "cFosSpeedS", "TrafSvc", "Net-Peeker"},
                       true);
}

// Case-sensitive substring test, so "tun0" and "ppp1" match.
bool DeviceInfoHelper::containsTunnelMarker(const std::string& name) {
    return containsAny(name, {"tap", "tun", "ipsec", "ppp"}, false);
}

// Returns the uname machine field, or "" when uname fails.
std::string DeviceInfoHelper::getDeviceArchitecture() {
    utsname u{};
    if (::uname(&u) != 0) return "";
    return u.machine;
}

std::string DeviceInfoHelper::getDeviceModel() {
    return HostSources::current()->readTrimmed("/sys/class/dmi/id/product_name");
}

std::string DeviceInfoHelper::getOSName() {
    return osRelease("NAME");
}

std::string DeviceInfoHelper::getOSVersion() {
    return osRelease("VERSION_ID");
}

std::string DeviceInfoHelper::getOSBuild() {
    // Rolling distributions name a build; the others are told apart by their kernel.
    std::string build = osRelease("BUILD_ID");
    if (!build.empty()) return build;
    return HostSources::current()->readTrimmed("/proc/sys/kernel/osrelease");
}

// Returns the value of the first "model name" line in /proc/cpuinfo, or "" when there is none.
std::string DeviceInfoHelper::getCPUName() {
    auto cpuinfo = HostSources::current()->readFile("/proc/cpuinfo");
    return cpuinfo ? LabelledLines::value(*cpuinfo, "model name").value_or("") : "";
}

// Uses the model from lsblk when it has one. When the model is blank but the disk name is known,
// it reads the model from sysfs instead.
std::string DeviceInfoHelper::getDiskModel() {
    RootDisk disk = rootDisk();
    if (!disk.model.empty() || disk.name.empty()) return disk.model;
    return HostSources::current()->readTrimmed("/sys/block/" + disk.name + "/device/model");
}

// Gives "Solid State" only for a root disk that was found and is not rotational. Rotational or
// unknown disks give "".
std::string DeviceInfoHelper::getDiskRPM() {
    RootDisk disk = rootDisk();
    return disk.found && !disk.rotational ? "Solid State" : "";
}

// Uses the nftables summary when it yields lines. Otherwise it falls back to the ufw status. When
// neither tool runs, the result is empty.
std::vector<std::string> DeviceInfoHelper::getSecurityList() {
    auto sources = HostSources::current();
    if (auto nft = sources->run({"nft", "list", "ruleset"})) {
        auto lines = FirewallRulesParser::summariseNftRuleset(*nft);
        if (!lines.empty()) return lines;
    }
    if (auto ufw = sources->run({"ufw", "status", "verbose"}))
        return FirewallRulesParser::summariseUfwStatus(*ufw);
    return {};
}

// Joins four DMI fields, one per line, with the upper-case marker mapped from systemd-detect-virt,
// and checks the combined text for any virtualisation marker.
bool DeviceInfoHelper::isSystemVirtualized() {
    auto sources = HostSources::current();
    std::string texts;
    for (const char* f : {"sys_vendor", "product_name", "bios_vendor", "board_vendor"})
        texts += sources->readTrimmed(std::string("/sys/class/dmi/id/") + f) + "\n";
    if (auto virt = sources->run({"systemd-detect-virt", "--vm"}))
        texts += vendorOfDetectVirt(text::trim(*virt));
    return containsVirtualizationMarker(texts);
}

// Returns true as soon as any mains or USB supply reports online. Otherwise the result depends on
// batteries: for example, a laptop whose mains supply reads "0" and whose own battery is present
// gives false.
bool DeviceInfoHelper::getPowerOnlineStatus() {
    auto sources = HostSources::current();
    bool battery = false;
    for (const auto& supply : sources->listDirectory("/sys/class/power_supply")) {
        const std::string base = "/sys/class/power_supply/" + supply;
        const std::string type = sources->readTrimmed(base + "/type");
        if (type == "Battery") {
            // Peripherals (a mouse, a headset) report batteries too; only the
            // system's own counts.
            if (sources->readTrimmed(base + "/scope") != "Device") battery = true;
        } else if (type == "Mains" || text::startsWith(type, "USB")) {
            if (sources->readTrimmed(base + "/online") == "1") return true;
        }
    }
    // A desktop or a virtual machine has no battery and runs from the mains.
    return !battery;
}

// Keeps only all-digit /proc entries and sorts them by number, so "999" comes before "1000" and
// the list follows process ID order. The 200-entry cap applies after the shaper filter.
std::vector<std::string> DeviceInfoHelper::getProcessesList(bool onlyShapers) {
    auto sources = HostSources::current();
    std::vector<std::pair<long long, std::string>> pids;
    for (const auto& entry : sources->listDirectory("/proc")) {
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(),
                                          [](unsigned char c) { return std::isdigit(c); }))
            continue;
        pids.emplace_back(text::leadingInt(entry), entry);
    }
    std::sort(pids.begin(), pids.end());
    std::vector<std::string> list;
    for (const auto& [pid, dir] : pids) {
        std::string name = sources->readTrimmed("/proc/" + dir + "/comm");
        if (name.empty()) continue;
        if (onlyShapers && !containsShaperProcessMarker(name)) continue;
        if (list.size() >= 200) break;
        list.push_back(name);
    }
    return list;
}

// Cuts the running services to 200 before the shaper filter, so a shaper service past the 200th
// unit is never tested.
std::vector<std::string> DeviceInfoHelper::getServicesList(bool onlyShapers) {
    auto out = HostSources::current()->run(
        {"systemctl", "list-units", "--type=service", "--state=running", "--plain", "--no-legend"});
    std::vector<std::string> list;
    if (!out) return list;
    auto names = SystemctlParser::unitNames(*out);
    if (names.size() > 200) names.resize(200);
    for (auto& n : names) {
        if (onlyShapers && !containsShaperServiceMarker(n)) continue;
        list.push_back(std::move(n));
    }
    return list;
}

}  // namespace ratemark
