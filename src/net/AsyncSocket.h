#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/AsyncSocketDelegate.h"
#include "net/SocketError.h"
#include "platform/DispatchQueue.h"

namespace ratemark {

class AsyncSocketCore;

// An asynchronous TCP client connection. All its work happens on a private
// serial queue; name resolution and the connect call run on the global pool;
// events go to the delegate on the delegate queue. Every operation may be called
// from any thread.
//
// Owned through shared_ptr. Dropping the last reference (release) closes the
// connection at once; a started connection then tells the delegate
// socketDidDisconnect with a null socket. Callbacks already on their way keep
// the socket alive until they have run.
class AsyncSocket {
public:
    using Bytes = std::vector<std::uint8_t>;

    static std::shared_ptr<AsyncSocket> create(std::weak_ptr<AsyncSocketDelegate> delegate,
                                               dispatch::QueuePtr delegateQueue);
    ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    void setDelegate(std::weak_ptr<AsyncSocketDelegate> delegate);
    void setDelegateQueue(dispatch::QueuePtr queue);

    // True when the attempt was started; false with `error` set when it was
    // refused at once (then no callback follows). A negative timeout means none.
    bool connectToHost(const std::string& host, std::uint16_t port, double timeout,
                       std::optional<SocketError>* error = nullptr);
    // As above, bound to the local address of `interface`: a name ("eth0"), a
    // numeric address, "localhost" or "loopback", optionally with ":port". The
    // connection is also tied to the device that owns the address, so that it
    // leaves through that interface whatever the routing table prefers.
    bool connectToHost(const std::string& host, std::uint16_t port, const std::string& interface,
                       double timeout, std::optional<SocketError>* error = nullptr);

    bool isConnected() const;

    // Closes now when started; the delegate then hears socketDidDisconnect with no error.
    void disconnect();

    // Queues a write of `data`, which is shared, not copied, and must not change
    // until the write completed. Empty data and requests before a connect are ignored.
    void writeData(std::shared_ptr<const Bytes> data, double timeout, std::int64_t tag);
    // Queues a read of exactly `length` bytes (0 is ignored).
    void readDataToLength(std::size_t length, double timeout, std::int64_t tag);
    // Queues a read of whatever is available, at least one byte.
    void readDataWithTimeout(double timeout, std::int64_t tag);

    // Runs `block` on the socket queue and waits for it (directly when already there).
    void performBlock(const std::function<void()>& block);
    bool isOnSocketQueue() const;

    // Applied to the system buffers of a new connection, and by refreshBufferSizes;
    // 0 leaves the system's size.
    std::int32_t defaultSendBufferSize() const;
    void setDefaultSendBufferSize(std::int32_t size);
    std::int32_t defaultReceiveBufferSize() const;
    void setDefaultReceiveBufferSize(std::int32_t size);

    // Socket queue only (performBlock): applies the two sizes above to the open descriptor.
    // A send buffer set this way is fixed: the system no longer sizes it to the
    // path, and it is capped by net.core.wmem_max (about 208 KiB on a stock kernel).
    void refreshBufferSizes();

    // How many written bytes not yet sent the system may hold for the connection
    // (TCP_NOTSENT_LOWAT); a write waits for room below it. Paces writes like a
    // small send buffer would while the system keeps sizing the buffer for the
    // bytes in flight. Applied at once when connected, and to every new
    // connection; 0 leaves the system's setting. Any thread.
    std::int32_t sendLowWaterMark() const;
    void setSendLowWaterMark(std::int32_t bytes);
    // Bytes of this connection's stream the peer has acknowledged, read from the
    // system now; none when not connected or when the system does not say.
    // Runs on the socket queue and waits for it.
    std::optional<std::uint64_t> bytesAcknowledged();
    // Socket queue only: the descriptors, -1 when absent; socketFD() is the IPv4
    // one, else the IPv6 one.
    int socketFD() const;
    int socket4FD() const;
    int socket6FD() const;

    // Address families; both enabled with IPv4 preferred by default. Set them
    // before connecting.
    void setIPv4Enabled(bool enabled);
    void setIPv6Enabled(bool enabled);
    void setPreferIPv6(bool prefer);
    // Connect over the preferred family alone when the host has an address of
    // it, over the other only when it has none (off: the other is tried too,
    // after the alternate delay). Set it before connecting.
    void setSingleFamily(bool single);
    // Seconds before the attempt over the other family starts (0.3).
    void setAlternateAddressDelay(double seconds);

private:
    struct Private {};

public:
    explicit AsyncSocket(Private);

private:
    bool connect(const std::string& host, std::uint16_t port, const std::string* interface,
                 double timeout, std::optional<SocketError>* error);

    std::shared_ptr<AsyncSocketCore> core_;
};

}  // namespace ratemark
