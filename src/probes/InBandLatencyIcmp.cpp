/*
 * Pings one server from its own job thread every 50 ms, keeping each result in lastLatency, until
 * the class-wide stopFlag rises. Constructing any instance lowers that shared flag, while stop()
 * ends only this instance's loop.
 */
#include "probes/InBandLatencyIcmp.h"

#include <chrono>
#include <thread>

#include "host/DeviceInfoHelper.h"
#include "probes/EchoPathNotice.h"
#include "records/ApiServerItem.h"

namespace ratemark {

namespace {
dispatch::WaitFlag stopFlag{true};
}  // namespace

InBandLatencyIcmp::InBandLatencyIcmp(const ApiServerItem* server, std::int32_t timeout)
    : host(server ? server->copy() : std::make_shared<ApiServerItem>()), timeout(timeout) {
    stopFlag = false;
}

InBandLatencyIcmp::~InBandLatencyIcmp() {
    stop();
    job_.join();
}

void InBandLatencyIcmp::startTest() {
    job_.start([this] { run(); });
}

void InBandLatencyIcmp::run() {
    // A server not marked both ICMP- and TCP-available is never pinged, and nothing starts once
    // the class flag is up.
    if (!host->icmpAvailable || !host->tcpAvailable || stopFlag) return;
    do {
        if (localStopFlag) break;
        lastLatency = DeviceInfoHelper::pingIPAddress(host->host, timeout, 32);
        // Either flag cuts the wait short, so stop() or setFlag(true) takes effect without waiting
        // out the 50 ms.
        dispatch::WaitFlag::waitAnyUntil({&localStopFlag, &stopFlag},
                                         std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    } while (!stopFlag);
}

bool InBandLatencyIcmp::globalStopFlag() {
    return stopFlag.load();
}
void InBandLatencyIcmp::setFlag(bool flag) {
    stopFlag = flag;
    // Every measurement starts by clearing this flag: its first echo names its path again.
    if (!flag) EchoPathNotice::rearm();
}

}  // namespace ratemark
