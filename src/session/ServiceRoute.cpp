#include "session/ServiceRoute.h"

#include <cstdint>

#include "host/DeviceInfoHelper.h"
#include "host/HostSources.h"
#include "host/IpRouteParser.h"
#include "host/TextUtil.h"
#include "service/ApiHelper.h"

namespace ratemark {

namespace {

constexpr std::int32_t kNotAnAddress = -2;  // getIPAddressVersion of a text that is no address

// The service host as a numeric address; "" when it does not resolve.
std::string resolveServiceHost() {
    const std::string host = ApiHelper::API_HOST();
    if (host.empty()) return "";
    if (DeviceInfoHelper::getIPAddressVersion(host) != kNotAnAddress) return host;
    if (!text::isHostName(host)) return "";
    std::string address = ApiHelper::getHostIPAddress(host);
    return DeviceInfoHelper::getIPAddressVersion(address) != kNotAnAddress ? address : "";
}

}  // namespace

void ServiceRoute::reset() {
    std::lock_guard lock(mutex_);
    address_.clear();
}

std::string ServiceRoute::address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

std::string ServiceRoute::interfaceID() {
    std::string address = this->address();
    if (address.empty()) {
        // Resolved outside the lock: a slow answer must not hold up a reset.
        address = resolveServiceHost();
        if (address.empty()) return "";
        std::lock_guard lock(mutex_);
        if (address_.empty()) address_ = address;
    }
    auto route = HostSources::current()->run({"ip", "-j", "route", "get", address});
    return text::trim(IpRouteParser::firstDevice(route.value_or("")));
}

}  // namespace ratemark
