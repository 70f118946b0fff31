/*
 * Starts one connection attempt per subnet address through a replaceable starter and waits through
 * a replaceable waiter; each hook is copied out under one shared mutex and called only after the
 * lock is released.
 */
#include "session/SubnetSweep.h"

#include <mutex>
#include <thread>

#include "host/DeviceInfoHelper.h"
#include "probes/TcpConnectTest.h"

namespace ratemark {
namespace {

std::mutex hooksMutex;
SubnetSweep::Starter starterHook;
SubnetSweep::Waiter waiterHook;

}  // namespace

std::size_t SubnetSweep::sweep(const std::string& address, const std::string& mask) {
    // Copying the hook first means a hook swapped mid-sweep does not change this sweep, and a hook
    // may itself call setStarter without deadlock.
    Starter starter;
    {
        std::lock_guard lock(hooksMutex);
        starter = starterHook;
    }
    const auto addresses = DeviceInfoHelper::getSubnetSweepAddresses(address, mask);
    for (const auto& a : addresses) {
        if (starter)
            starter(a);
        else
            TcpConnectTest::create(a)->startTest();  // keeps itself alive until its attempt ends
    }
    return addresses.size();
}

void SubnetSweep::settle(std::chrono::milliseconds duration) {
    Waiter waiter;
    {
        std::lock_guard lock(hooksMutex);
        waiter = waiterHook;
    }
    if (waiter)
        waiter(duration);
    else
        std::this_thread::sleep_for(duration);
}

SubnetSweep::Starter SubnetSweep::setStarter(Starter starter) {
    std::lock_guard lock(hooksMutex);
    // After the swap the argument holds the old hook, which is what the caller gets back.
    std::swap(starterHook, starter);
    return starter;
}

SubnetSweep::Waiter SubnetSweep::setWaiter(Waiter waiter) {
    std::lock_guard lock(hooksMutex);
    std::swap(waiterHook, waiter);
    return waiter;
}

}  // namespace ratemark
