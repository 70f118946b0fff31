// The installation's identity: a digest of hardware and system identifiers.
#include "host/DeviceInfoHelper.h"
#include "host/HostSources.h"
#include "host/TextUtil.h"
#include "service/StringDigest.h"

namespace ratemark {
namespace {

std::optional<std::string> readIdentifier(const char* path) {
    // DMI serials are readable by root only; an unreadable or empty value is absent.
    std::string v = HostSources::current()->readTrimmed(path);
    if (v.empty()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string> DeviceInfoHelper::getPlatformSerialNumber() {
    return readIdentifier("/sys/class/dmi/id/product_serial");
}

std::optional<std::string> DeviceInfoHelper::getPlatformUUID() {
    if (auto uuid = readIdentifier("/sys/class/dmi/id/product_uuid")) return uuid;
    // Machines without DMI (many virtual ones) still have a stable machine identity.
    return readIdentifier("/etc/machine-id");
}

std::string DeviceInfoHelper::getDiskUUID() {
    auto out = HostSources::current()->run({"findmnt", "-no", "UUID", "/"});
    if (!out) return "";
    auto lines = text::lines(*out);
    return lines.empty() ? "" : text::trim(lines.front());
}

std::string DeviceInfoHelper::getSessionID() {
    auto serial = getPlatformSerialNumber();
    auto uuid = getPlatformUUID();
    const std::string disk = getDiskUUID();
    // An absent value contributes "(null)", as the service has always received it.
    return StringDigest::MD5(serial.value_or("(null)") + uuid.value_or("(null)") + disk);
}

}  // namespace ratemark
