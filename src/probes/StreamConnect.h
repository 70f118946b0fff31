#pragma once

#include <memory>

namespace ratemark {

class AsyncSocket;
class ApiServerItem;

// Starts a stream's connection to `server`: through the second interface when
// the phase uses it (or the stream is forced there), else by the default route.
// False when the socket refused the attempt at once.
bool connectStreamSocket(AsyncSocket& socket, const ApiServerItem& server, bool forceSecond);

}  // namespace ratemark
