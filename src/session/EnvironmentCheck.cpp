/*
 * Runs the pre-measurement environment survey on the calling thread and publishes the result to
 * the shared state as appCDI. Every view update is posted to the main queue by jobs that capture a
 * raw pointer to view_, and the destructor drains that queue so none of them outlives the view.
 * With a custom server and environment checking switched off, only interface identity, type and
 * speed are filled in. Otherwise the full survey runs, reporting progress from 5 to 100, including
 * two 3-second settle calls. The record is filled in, logged to the certification log and, on
 * request, shown on the before-test screen.
 */
#include "session/EnvironmentCheck.h"

#include <chrono>

#include "host/DeviceInfoHelper.h"
#include "platform/Dispatch.h"
#include "records/CertificationDataItem.h"
#include "session/BeforeTestViewModel.h"
#include "session/SessionView.h"
#include "session/SubnetSweep.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using D = DeviceInfoHelper;
using namespace std::chrono_literals;

// The processor figure is the mean of the latest samples of the 3-s sampler.
constexpr std::int32_t kCpuSamplesAveraged = 3;

}  // namespace

EnvironmentCheck::~EnvironmentCheck() {
    // The posted jobs point at the view, which the owner destroys after us; let
    // them run first. On the main queue itself sync() runs inline and they
    // follow in order, before anything the owner posts later.
    dispatch::main()->sync([] {});
}

void EnvironmentCheck::progress(int percent) const {
    // Captures the view pointer, not this, so the job depends only on the view's lifetime.
    SessionView* view = &view_;
    dispatch::main()->async(
        [view, percent] { view->setInfoPanelValues(std::nullopt, std::nullopt, percent); });
}

void EnvironmentCheck::showBeforeTest(
    const std::shared_ptr<CertificationDataItem>& cdi) const {
    SessionView* view = &view_;
    // The shared_ptr is captured by value, so the record stays alive until the job has run, even
    // after the caller drops it.
    dispatch::main()->async([view, cdi] {
        view->showScreen(SessionScreen::beforeTest);
        BeforeTestViewModel::setUserHints(*view, *cdi);
    });
}

std::shared_ptr<CertificationDataItem> EnvironmentCheck::monitorBeforeStart(bool switchTab) {
    auto& globals = ProgramGlobalVars::sharedInstance();

    // The short path posts no progress and skips the VPN, load, ARP, power and virtualization
    // checks. Those fields keep their defaults, and no certification log entry is written.
    if (LogStore::getUseCustomServer() &&
        LogStore::getDontCheckEnvironment()) {
        auto cdi = std::make_shared<CertificationDataItem>();
        const auto niList = D::getNetworkInterfacesList();
        globals.niList.set(niList);
        cdi->interfaceID = D::getDefaultNetworkInterfaceID();
        cdi->interfaceIDSecond = D::getDefaultNetworkSecondInterfaceID();
        cdi->interfaceType = D::getNetworkInterfaceType(cdi->interfaceID, niList);
        cdi->interfaceTypeSecond = D::getNetworkInterfaceType(cdi->interfaceIDSecond, niList);
        cdi->interfaceSpeed = D::getNetworkInterfaceSpeed(cdi->interfaceID, cdi->interfaceType);
        cdi->interfaceSpeedSecond =
            D::getNetworkInterfaceSpeed(cdi->interfaceIDSecond, cdi->interfaceTypeSecond);
        cdi->isCustomServer = true;
        // Published before the screen job is posted, so the screen and the shared state show the
        // same record.
        globals.appCDI.set(cdi);
        if (switchTab) showBeforeTest(cdi);
        return cdi;
    }

    {
        SessionView* view = &view_;
        const std::string top = D::getLanguageText("BadanieCzynnikowSrodowiskaPomiarowego");
        const std::string bottom = D::getLanguageText("ProszeCzekac");
        // top and bottom are copied into the job because the locals end before it runs.
        dispatch::main()->async([view, top, bottom] {
            view->showScreen(SessionScreen::environmentCheck);
            view->setInfoPanelValues(top, bottom, 0);
        });
    }

    // The record stays private to this thread until it is complete.
    progress(5);
    auto cdi = std::make_shared<CertificationDataItem>();
    const auto niList = D::getNetworkInterfacesList();
    globals.niList.set(niList);

    progress(10);
    const std::string interfaceID = D::getDefaultNetworkInterfaceID();
    const std::string interfaceIDSecond = D::getDefaultNetworkSecondInterfaceID();

    progress(15);
    const std::int32_t interfaceType = D::getNetworkInterfaceType(interfaceID, niList);
    const std::int32_t interfaceTypeSecond = D::getNetworkInterfaceType(interfaceIDSecond, niList);

    progress(20);
    (void)D::getNetworkInterfaceName(interfaceID, niList);

    progress(25);
    const std::int64_t interfaceSpeed = D::getNetworkInterfaceSpeed(interfaceID, interfaceType);
    const std::int64_t interfaceSpeedSecond =
        D::getNetworkInterfaceSpeed(interfaceIDSecond, interfaceTypeSecond);

    progress(30);
    const bool vpn = D::isVpnActive(interfaceID, cdi.get(), nullptr);

    progress(35);
    // These helpers receive the record's raw pointer while cdi keeps ownership for the whole
    // survey.
    D::getNetworkAdapterInfo(interfaceID, interfaceType, interfaceSpeed, nullptr, cdi.get());

    progress(40);
    D::measureSystemLoad(interfaceID, 3, interfaceSpeed, cdi.get());

    progress(45);
    const std::string address = D::getInterfaceIPAddress(interfaceID, false);
    progress(50);
    const std::string mask = D::getInterfaceMask(interfaceID, false);

    // The sweep runs only without a VPN and when both address and mask are known. The ARP table is
    // read before it either way.
    if (!vpn) {
        // Read once before the sweep, as the table is read again after it.
        (void)D::getArpTable(interfaceID, "");
        if (!address.empty() && !mask.empty()) SubnetSweep::sweep(address, mask);
    }

    // Progress moves to 90 between the two waits, so the panel does not stand still for the full
    // six seconds.
    progress(60);
    SubnetSweep::settle(3s);
    progress(90);
    SubnetSweep::settle(3s);

    // The gateway and ARP count are taken only without a VPN, matching the sweep above.
    if (!vpn) {
        const std::string gateway = D::getGatewayIP();
        D::getArpDynamicCount(interfaceID, gateway, address, nullptr, cdi.get());
    }

    progress(100);
    const auto cpuLoads = globals.cpuLoadList.get();
    // No sample yet means "not measured", which must not pass as an idle processor.
    cdi->avgCpuUsage =
        cpuLoads.empty() ? -1.0 : D::getCPUAverageLoadFromList(cpuLoads, kCpuSamplesAveraged);
    // The interface figures are copied in only after the survey, just before the record is
    // published.
    cdi->interfaceID = interfaceID;
    cdi->interfaceIDSecond = interfaceIDSecond;
    cdi->interfaceSpeed = interfaceSpeed;
    cdi->interfaceSpeedSecond = interfaceSpeedSecond;
    cdi->interfaceType = interfaceType;
    cdi->interfaceTypeSecond = interfaceTypeSecond;
    cdi->vpnActive = vpn ? 1 : 0;
    cdi->isCustomServer = LogStore::getUseCustomServer();
    cdi->virtualization = D::isSystemVirtualized();
    cdi->powerStatus = D::getPowerOnlineStatus();
    globals.appCDI.set(cdi);

    // The log entry is written after appCDI is set, from the record's own description.
    LogStore::addTextToCertLog(logWindow_.load(), cdi->description());

    if (switchTab) showBeforeTest(cdi);
    return cdi;
}

}  // namespace ratemark
