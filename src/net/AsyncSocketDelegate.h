#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "net/SocketError.h"

namespace ratemark {

class AsyncSocket;

// Receives a connection's events on the connection's delegate queue, one at a
// time, in the order they happened. Every callback is optional. The socket is
// held alive during the call; it is null only in the disconnect callback that
// follows the release of the socket.
class AsyncSocketDelegate {
public:
    virtual ~AsyncSocketDelegate() = default;

    // Established; `host` is the peer's numeric address.
    virtual void didConnectToHost(AsyncSocket* /*sock*/, const std::string& /*host*/,
                                  std::uint16_t /*port*/) {}
    // A queued read completed. `data` is valid for the duration of the call.
    virtual void didReadData(AsyncSocket* /*sock*/, std::span<const std::uint8_t> /*data*/,
                             std::int64_t /*tag*/) {}
    // A queued write was handed to the system completely.
    virtual void didWriteDataWithTag(AsyncSocket* /*sock*/, std::int64_t /*tag*/) {}
    // `length` more bytes of the current write were handed to the system; the
    // rest waits for room.
    virtual void didWritePartialDataOfLength(AsyncSocket* /*sock*/, std::size_t /*length*/,
                                             std::int64_t /*tag*/) {}
    // A connection through an interface could not be tied to the interface's
    // device (`errorNumber`, e.g. EPERM on older kernels); it goes on bound to
    // the interface's address alone, which the routing table may send out
    // through another interface. Comes before the connect callback.
    virtual void didNotBindToDevice(AsyncSocket* /*sock*/, const std::string& /*device*/,
                                    int /*errorNumber*/) {}
    // The connection ended after it had been started; no error for disconnect()
    // and release.
    virtual void socketDidDisconnect(AsyncSocket* /*sock*/, const std::optional<SocketError>& /*error*/) {}
};

}  // namespace ratemark
