// No text from the server catalogue or the service reaches a shell: hostile host
// names and addresses go through every operation that takes one, with the real
// tools, and no file appears in the working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures.h"
#include "host/DeviceInfoHelper.h"
#include "records/ApiServerItem.h"
#include "records/CertificationDataItem.h"
#include "records/MiscItem.h"

namespace ratemark {
namespace {

using D = DeviceInfoHelper;

// Runs the test body with `dir` as the working folder.
class ScopedCwd {
  public:
    // The old folder is saved before switching, so the destructor can restore it even when an
    // ASSERT ends the test early.
    explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }

  private:
    std::filesystem::path old_;
};

// If a shell ran them, most of these strings would create a file named X in the working folder.
// The test feeds each one to every helper that takes a host, address or interface name, then
// checks that the folder is still empty.
TEST(ShellSafety, HostileNamesCreateNoFile) {
    testing::TempDir dir;
    // The temporary folder becomes the working folder, so a relative "touch X" would land inside
    // it and be found by the listing at the end.
    ScopedCwd cwd(dir.path());
    const std::string hostile[] = {
        "a;touch X",       "$(touch X)",     "`touch X`",    "x|touch X",
        "$(touch${IFS}X)", "a&&touch X",     "eth0;touch X", "192.168.1.1;touch X",
        "'; touch X; '",   "\"$(touch X)\"", "../X",
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h);
        D::getIPAddressVersion(h);
        D::IPStringToUint(h);
        D::isIpAddressInternal(h);
        auto server = std::make_shared<ApiServerItem>();
        server->host = h;
        server->tcpAvailable = true;
        server->icmpAvailable = true;
        // The server is marked available by both flags, and the string is expected back from
        // getFirstWorkingHost unchanged.
        EXPECT_EQ(D::getFirstWorkingHost({server}), h);
        EXPECT_EQ(D::firstHostIpVersion({server}), -2);
        {
            // The variable is set only inside this block, so the URL built from the hostile string
            // reaches getDefaultNetworkInterfaceID and is restored before the next call.
            testing::ScopedEnv api("RATEMARK_API_URL", "https://" + h + "/api/macos/");
            D::getDefaultNetworkInterfaceID();
        }
        D::getNetworkInterfaceName(h, {});
        D::getNetworkInterfaceMTU(h, {});
        D::getNetworkInterfaceType(h, {});
        D::getNetworkInterfaceSpeed(h, 6);
        D::getNetworkInterfaceSpeed(h, 71);
        D::getIPv4Address(h);
        D::getInterfaceIPAddress(h, false);
        D::getInterfaceMask(h, false);
        D::getNetworkAdapterDHCP(h);
        D::getArpTable(h, h);
        MiscItem mi;
        CertificationDataItem cdi;
        // The results and the filled items are not checked; the test looks only for side effects
        // in the folder.
        D::getArpDynamicCount(h, h, h, &mi, &cdi);
        D::getSubnetSweepAddresses(h, h);
        D::getInterfaceReceivedBytes(h);
        D::getInterfacePacketsResent(h);
        D::measureSystemLoad(h, 0, 0, &cdi);
        D::getNetworkAdapterInfo(h, 6, 0, &mi, &cdi);
        D::getNetworkAdapterInfo(h, 71, 0, &mi, &cdi);
        D::isVpnActive(h, &cdi, &mi);
        D::getNetworkAdapterName(h, h);
    }
    // The streamed front() runs only when the expectation fails, which means the list is
    // non-empty, so it never reads an empty vector.
    std::vector<std::string> created;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        created.push_back(entry.path().filename().string());
    EXPECT_TRUE(created.empty()) << created.front();
}

}  // namespace
}  // namespace ratemark
