#pragma once

#include <memory>
#include <string>

namespace ratemark {

class AsyncSocket;
class ApiServerItem;

// Starts a stream's connection to `server`. A stream meant for the second
// interface (`forceSecond`) goes through it; while the phase uses the second
// interface, the other streams are tied to the first one, else the default
// route carries them. A host name with an IPv4 address is reached over IPv4
// alone, the family its latency was measured over. False when the socket
// refused the attempt at once.
bool connectStreamSocket(AsyncSocket& socket, const ApiServerItem& server, bool forceSecond);

// Tells the application log, once per process, that streams could not be tied
// to `device` and may leave through another interface.
void noteStreamNotBoundToDevice(const std::string& device, int errorNumber);

}  // namespace ratemark
