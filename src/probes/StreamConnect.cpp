#include "probes/StreamConnect.h"

#include <atomic>
#include <cstdint>
#include <system_error>

#include "host/DeviceInfoHelper.h"
#include "net/AsyncSocket.h"
#include "records/ApiServerItem.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {
constexpr double kConnectTimeout = 3.0;
}  // namespace

bool connectStreamSocket(AsyncSocket& socket, const ApiServerItem& server, bool forceSecond) {
    if (socket.isConnected()) socket.disconnect();
    auto port = static_cast<std::uint16_t>(server.port & 0xFFFF);
    socket.setSingleFamily(true);
    std::string interface;
    if (forceSecond) {
        interface = DeviceInfoHelper::getDefaultNetworkSecondInterfaceID();
        // No second interface: the connect is refused ("Unknown interface").
        return socket.connectToHost(server.host, port, interface, kConnectTimeout);
    }
    // Unbound, a stream would follow the lowest-metric default route, which
    // need not be the first interface once two are in use.
    auto& vars = ProgramGlobalVars::sharedInstance();
    if (vars.useSecondInterface) {
        // The run's watchdog has pinned it already; asking again costs a
        // lookup and a command for every stream.
        interface = vars.testActiveInterfaceID.get();
        if (interface.empty()) interface = DeviceInfoHelper::getDefaultNetworkInterfaceID();
    }
    if (interface.empty()) return socket.connectToHost(server.host, port, kConnectTimeout);
    return socket.connectToHost(server.host, port, interface, kConnectTimeout);
}

void noteStreamNotBoundToDevice(const std::string& device, int errorNumber) {
    static std::atomic<bool> noted{false};
    if (noted.exchange(true)) return;
    LogStore::addTextToLog(
        nullptr, "Nie można przypisać połączeń pomiarowych do interfejsu " + device + " (" +
                     std::generic_category().message(errorNumber) +
                     "): są związane tylko z adresem interfejsu i mogą wyjść innym interfejsem");
}

}  // namespace ratemark
