// Echo round trips (the ICMP part of DeviceInfoHelper): the native echo first, the system
// ping from an argument vector when no ICMP socket may be opened.
#include <algorithm>
#include <thread>

#include "host/CommandRunner.h"
#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/JobGroup.h"
#include "probes/EchoPathNotice.h"
#include "probes/IcmpEchoHelper.h"
#include "probes/ToolOutputParser.h"
#include "records/ApiServerItem.h"

namespace ratemark {

namespace {

constexpr std::int32_t kMinPayload = 32;

// A name that begins with '-' would be read as an option by the tool.
bool usableAddress(const std::string& address) {
    return !address.empty() && address.front() != '-';
}

std::vector<std::string> pingArguments(const std::string& address, std::int32_t timeout,
                                       std::int32_t size) {
    std::vector<std::string> argv{"ping"};
    if (DeviceInfoHelper::getIPAddressVersion(address) == 6) argv.push_back("-6");
    argv.insert(argv.end(), {"-c", "1"});
    // iputils waits in seconds and takes fractions.
    if (timeout > 0) argv.insert(argv.end(), {"-W", cfmt::f(timeout / 1000.0, 3)});
    argv.insert(argv.end(), {"-s", cfmt::d(size), "-M", "do", address});
    return argv;
}

std::chrono::milliseconds toolTimeout(std::int32_t timeout) {
    return std::chrono::milliseconds(std::max(timeout, 0) + 5000);
}

}  // namespace

std::int64_t DeviceInfoHelper::pingIPAddress(const std::string& address, std::int32_t timeout,
                                             std::int32_t dataSize) {
    if (!usableAddress(address)) return -1;
    std::int32_t size = std::max(dataSize, kMinPayload);
    auto outcome = IcmpEchoHelper::pingAndWait(address, timeout, size);
    if (!outcome.socketUnavailable) {
        if (outcome.kind != IcmpEcho::SocketKind::none)
            EchoPathNotice::note(outcome.kind == IcmpEcho::SocketKind::raw
                                     ? EchoPathNotice::Path::rawSocket
                                     : EchoPathNotice::Path::datagramSocket);
        return outcome.rtt;
    }
    EchoPathNotice::note(EchoPathNotice::Path::systemTool);
    // The address the name was resolved to above: the tool alone might pick the other family.
    const std::string& target = outcome.address.empty() ? address : outcome.address;
    auto result = CommandRunner::run(pingArguments(target, timeout, size), toolTimeout(timeout));
    return ToolOutputParser::pingTime(result.output);
}

void DeviceInfoHelper::pingIPAddressNoOutput(const std::string& address, std::int32_t timeout,
                                             std::int32_t dataSize) {
    if (!usableAddress(address)) return;
    auto argv = pingArguments(address, timeout, std::max(dataSize, kMinPayload));
    auto limit = toolTimeout(timeout);
    // The runner waits for the child on a thread of its own so the caller does
    // not; started from this thread, the tool runs in the caller's network namespace.
    static dispatch::JobGroup pings;  // joined at exit: each ping is bounded by its limit
    pings.start([argv = std::move(argv), limit] { CommandRunner::run(argv, limit); });
}

std::int64_t DeviceInfoHelper::doRTT(const ApiServerItem& server, std::int32_t timeout) {
    return pingIPAddress(server.host, timeout, kMinPayload);
}

float DeviceInfoHelper::median(const std::vector<double>& list) {
    // No samples: 0, which the run's pretest treats as a failed latency.
    if (list.empty()) return 0.0f;
    if (list.size() == 1) return static_cast<float>(list.front());
    std::vector<double> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    std::size_t n = sorted.size();
    if (n % 2 == 1) return static_cast<float>(sorted[n / 2]);
    return static_cast<float>((sorted[n / 2 - 1] + sorted[n / 2]) / 2.0);
}

}  // namespace ratemark
