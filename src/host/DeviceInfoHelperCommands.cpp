// The command runner and the small address, server and number helpers.
#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <regex>

#include "host/CommandRunner.h"
#include "host/DeviceInfoHelper.h"
#include "host/TextUtil.h"
#include "platform/Utf8.h"
#include "records/ApiServerItem.h"
#include "service/ApiHelper.h"

namespace ratemark {

std::string DeviceInfoHelper::runAsCommand(const std::string& commandLine) {
    // Generous, so slow fixed pipelines finish, but a hung tool cannot hold its
    // caller's thread for ever.
    CommandResult r = CommandRunner::runShell(commandLine, std::chrono::seconds(60));
    // Output that is not UTF-8 cannot be decoded; callers treat it as empty.
    if (!utf8::isValid(r.output)) return "";
    return r.output;
}

void DeviceInfoHelper::runAsCommandNoOutput(const std::string& commandLine) {
    CommandRunner::startShell(commandLine);
}

std::int32_t DeviceInfoHelper::getIPAddressVersion(const std::string& address) {
    unsigned char buf[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, address.c_str(), buf) == 1) return 4;
    if (::inet_pton(AF_INET6, address.c_str(), buf) == 1) return 6;
    return -2;
}

std::uint32_t DeviceInfoHelper::IPStringToUint(const std::string& address) {
    in_addr a{};
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return 0;
    return ntohl(a.s_addr);
}

std::string DeviceInfoHelper::UintIPToString(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char buf[16] = {};
    if (!::inet_ntop(AF_INET, &a, buf, sizeof buf)) return "";
    return buf;
}

bool DeviceInfoHelper::isIpAddressInternal(const std::string& address) {
    static const std::regex internal(
        R"((^127\.)|(^192\.168\.)|(^10\.)|(^172\.1[6-9]\.)|(^172\.2[0-9]\.)|(^172\.3[0-1]\.)|(^::1$)|(^[fF][cCdD]))");
    return std::regex_search(address, internal);
}

std::string DeviceInfoHelper::getFirstWorkingHost(
    const std::vector<std::shared_ptr<ApiServerItem>>& servers) {
    for (const auto& s : servers) {
        if (s && !s->host.empty() && s->tcpAvailable.load() && s->icmpAvailable.load())
            return s->host;
    }
    return "";
}

std::int32_t DeviceInfoHelper::firstHostIpVersion(
    const std::vector<std::shared_ptr<ApiServerItem>>& servers) {
    const std::string host = getFirstWorkingHost(servers);
    if (getIPAddressVersion(host) != -2) return getIPAddressVersion(host);
    // A catalogue text that is no host name is not handed to the resolver at all.
    if (!text::isHostName(host)) return -2;
    return getIPAddressVersion(ApiHelper::getHostIPAddress(host));
}

std::int32_t DeviceInfoHelper::adjustBufferToMss(std::int32_t buffer, std::int32_t mss) {
    if (buffer < mss) return mss;
    if (buffer == 0 || mss == -1 || mss == 0) return buffer;
    return (buffer / mss) * mss;
}

double DeviceInfoHelper::round(double value, std::int32_t /*maxFracionDigits*/) {
    if (!std::isfinite(value)) return value;
    // Rounds the shortest decimal text of the value, as a decimal number formatter
    // does, so 2.675 (binary 2.67499…) is treated as the 2.675 the user sees.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return value;
    std::string s(buf, end);
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    auto dot = s.find('.');
    if (dot == std::string::npos || s.size() - dot - 1 <= 2) return value;
    std::string digits = s.substr(0, dot) + s.substr(dot + 1, 2);  // value × 100, truncated
    std::string rest = s.substr(dot + 3);
    bool up = false;
    if (rest[0] > '5')
        up = true;
    else if (rest[0] == '5') {
        bool above = rest.find_first_not_of('0', 1) != std::string::npos;
        up = above || ((digits.back() - '0') % 2 == 1);
    }
    if (up) {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
            digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[static_cast<std::size_t>(i)];
    }
    std::string out = digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
    double result = 0.0;
    std::from_chars(out.data(), out.data() + out.size(), result);
    return negative ? -result : result;
}

}  // namespace ratemark
