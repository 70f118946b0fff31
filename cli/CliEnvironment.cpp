#include "CliEnvironment.h"

#include <cstdio>

#include "CliOptions.h"
#include "CliRun.h"
#include "CliView.h"
#include "app/AppDelegate.h"
#include "platform/Dispatch.h"
#include "platform/PrintableText.h"
#include "records/CertificationDataItem.h"
#include "session/BeforeTestViewModel.h"
#include "session/EnvironmentCheck.h"

namespace ratemark {

nlohmann::json CliEnvironment::toJson(const CertificationDataItem& cdi) {
    return {
        {"interfaceID", cdi.interfaceID},
        {"interfaceIDSecond", cdi.interfaceIDSecond},
        {"interfaceSpeed", cdi.interfaceSpeed},
        {"interfaceSpeedSecond", cdi.interfaceSpeedSecond},
        {"interfaceType", cdi.interfaceType},
        {"interfaceTypeSecond", cdi.interfaceTypeSecond},
        {"arpDynamicCount", cdi.arpDynamicCount},
        {"avgBackgroundTrafficUp", cdi.avgBackgroundTrafficUp},
        {"avgBackgroundTrafficDown", cdi.avgBackgroundTrafficDown},
        {"avgCpuUsage", cdi.avgCpuUsage},
        {"vpnActive", cdi.vpnActive},
        {"isCustomServer", cdi.isCustomServer},
        {"VPNInterfaceInfo", cdi.VPNInterfaceInfo},
        {"fullDuplex", cdi.fullDuplex},
        {"virtualization", cdi.virtualization},
        {"powerStatus", cdi.powerStatus},
        {"isCorrectMeasurement", cdi.isCorrectMeasurement()},
    };
}

std::string CliEnvironment::verdictText(const CertificationDataItem& cdi) {
    std::string s = BeforeTestViewModel::userHintsTitle() + "\n";
    for (const auto& row : BeforeTestViewModel::userHintRows(cdi))
        s += std::string(row.good ? "  [ok] " : "  [!!] ") + row.text + "\n";
    const std::string details = BeforeTestViewModel::userHintsDetailsText(cdi);
    if (!details.empty()) {
        // Paragraphs end in a blank line; one is enough at the end.
        std::string trimmed = details;
        while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
        s += "\n" + trimmed + "\n";
    }
    return s;
}

CliExitStatus CliEnvironment::run(const CliOptions& options, CliView& view) {
    // The processor figure is the mean of the sampler's latest samples: start it
    // now, with a first read as the baseline, so that the check finds some.
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.updateCpuInfo();
    delegate.setCpuLoadTimerStatus(true);

    EnvironmentCheck loading(view);
    const auto cdi = loading.monitorBeforeStart(false);
    delegate.setCpuLoadTimerStatus(false);
    // The view's last updates are queued on the main queue; let them through first.
    dispatch::main()->sync([&view] { view.endProgressLine(); });

    if (options.json) {
        std::printf("%s\n", CliRun::jsonLine(toJson(*cdi)).c_str());
    } else {
        std::printf("%s", printableText(verdictText(*cdi), true).c_str());
    }
    std::fflush(stdout);
    return CliExitStatus::finished;
}

}  // namespace ratemark
