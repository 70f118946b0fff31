#include "probes/StreamConnect.h"

#include <cstdint>

#include "host/DeviceInfoHelper.h"
#include "net/AsyncSocket.h"
#include "records/ApiServerItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {
constexpr double kConnectTimeout = 3.0;
}  // namespace

bool connectStreamSocket(AsyncSocket& socket, const ApiServerItem& server, bool forceSecond) {
    if (socket.isConnected()) socket.disconnect();
    auto port = static_cast<std::uint16_t>(server.port & 0xFFFF);
    if (ProgramGlobalVars::sharedInstance().useSecondInterface || forceSecond) {
        return socket.connectToHost(server.host, port,
                                    DeviceInfoHelper::getDefaultNetworkSecondInterfaceID(),
                                    kConnectTimeout);
    }
    return socket.connectToHost(server.host, port, kConnectTimeout);
}

}  // namespace ratemark
