/*
 * The public face of the socket: every call hands off to the shared AsyncSocketCore, which holds
 * the queue, descriptors and connection state. Connect, disconnect and queries run on the core's
 * queue and wait for it. Writes, reads and the low-water update are posted without waiting.
 * Settings are stored into core fields from the caller's thread. Posted tasks capture core_ by
 * value, so they stay valid after this wrapper is gone, and the destructor only has to close the
 * core.
 */
#include "net/AsyncSocket.h"

#include <asio/post.hpp>

#include "net/AsyncSocketCore.h"

namespace ratemark {

std::shared_ptr<AsyncSocket> AsyncSocket::create(std::weak_ptr<AsyncSocketDelegate> delegate,
                                                 dispatch::QueuePtr delegateQueue) {
    // The Private tag lets make_shared reach the public constructor, while code outside cannot
    // build one except through create.
    auto sock = std::make_shared<AsyncSocket>(Private{});
    sock->core_ = std::make_shared<AsyncSocketCore>(std::move(delegate), std::move(delegateQueue));
    sock->core_->setOwner(sock);
    return sock;
}

AsyncSocket::AsyncSocket(Private) {}

AsyncSocket::~AsyncSocket() {
    if (!core_) return;
    // The local copy keeps the core alive for the posted close after this object and its core_ are
    // gone.
    auto core = core_;
    if (core->queue().isCurrent()) {
        // Released from inside the socket's own work: close right after it
        // rather than under its feet.
        asio::post(core->queue().executor(), [core] { core->releaseClose(); });
        return;
    }
    // Off the socket queue it waits, so the connection is closed before the destructor returns.
    core->queue().sync([&] { core->releaseClose(); });
}

void AsyncSocket::setDelegate(std::weak_ptr<AsyncSocketDelegate> delegate) {
    core_->setDelegate(std::move(delegate));
}

void AsyncSocket::setDelegateQueue(dispatch::QueuePtr queue) { core_->setDelegateQueue(std::move(queue)); }

bool AsyncSocket::connectToHost(const std::string& host, std::uint16_t port, double timeout,
                                std::optional<SocketError>* error) {
    return connect(host, port, nullptr, timeout, error);
}

bool AsyncSocket::connectToHost(const std::string& host, std::uint16_t port, const std::string& interface,
                                double timeout, std::optional<SocketError>* error) {
    return connect(host, port, &interface, timeout, error);
}

bool AsyncSocket::connect(const std::string& host, std::uint16_t port, const std::string* interface,
                          double timeout, std::optional<SocketError>* error) {
    bool accepted = false;
    std::optional<SocketError> refusal;
    // Validation and setup run on the socket queue, so they do not interleave with other queue
    // work. The refusal is handed out only after the wait, and only when the caller passed a place
    // for it.
    core_->queue().sync([&] { accepted = core_->connect(host, port, interface, timeout, refusal); });
    if (error) *error = std::move(refusal);
    return accepted;
}

bool AsyncSocket::isConnected() const {
    bool connected = false;
    core_->queue().sync([&] { connected = core_->isConnected(); });
    return connected;
}

void AsyncSocket::disconnect() {
    core_->queue().sync([&] { core_->disconnect(); });
}

void AsyncSocket::writeData(std::shared_ptr<const Bytes> data, double timeout, std::int64_t tag) {
    // Null or empty data returns before touching the queue; the shared bytes move into the task
    // and live until it has queued them.
    if (!data || data->empty()) return;
    core_->queue().async([core = core_, data = std::move(data), timeout, tag]() mutable {
        core->enqueueWrite(std::move(data), timeout, tag);
    });
}

void AsyncSocket::readDataToLength(std::size_t length, double timeout, std::int64_t tag) {
    if (length == 0) return;
    // Most reads of a fast stream are served from read-ahead bytes right here.
    if (core_->readBufferedOrReserve(length, tag)) return;
    core_->queue().async([core = core_, length, timeout, tag] { core->enqueueRead(length, timeout, tag); });
}

void AsyncSocket::readDataWithTimeout(double timeout, std::int64_t tag) {
    core_->readBufferedOrReserve(0, tag);  // only keeps its place in line
    core_->queue().async([core = core_, timeout, tag] { core->enqueueRead(0, timeout, tag); });
}

void AsyncSocket::performBlock(const std::function<void()>& block) { core_->queue().sync(block); }

bool AsyncSocket::isOnSocketQueue() const { return core_->queue().isCurrent(); }

std::int32_t AsyncSocket::defaultSendBufferSize() const { return core_->defaultSendBufferSize; }
// The sizes are only stored here; lookupDone applies positive ones to the sockets of the next
// connection, and refreshBufferSizes to the open one.
void AsyncSocket::setDefaultSendBufferSize(std::int32_t size) { core_->defaultSendBufferSize = size; }
std::int32_t AsyncSocket::defaultReceiveBufferSize() const { return core_->defaultReceiveBufferSize; }
void AsyncSocket::setDefaultReceiveBufferSize(std::int32_t size) { core_->defaultReceiveBufferSize = size; }

void AsyncSocket::refreshBufferSizes() { core_->refreshBufferSizes(); }

std::int32_t AsyncSocket::sendLowWaterMark() const { return core_->sendLowWaterMark; }
void AsyncSocket::setSendLowWaterMark(std::int32_t bytes) {
    // The value is stored on the caller's thread, then applied to an open descriptor on the socket
    // queue.
    core_->sendLowWaterMark = bytes;
    core_->queue().async([core = core_] { core->applySendLowWaterMark(); });
}

std::optional<std::uint64_t> AsyncSocket::bytesAcknowledged() {
    std::optional<std::uint64_t> acked;
    core_->queue().sync([&] { acked = core_->bytesAcknowledged(); });
    return acked;
}

// connectDone resets the losing descriptor, so after a connect only one remains and this returns
// it, whichever family it is.
int AsyncSocket::socketFD() const {
    int fd = core_->socket4FD();
    return fd >= 0 ? fd : core_->socket6FD();
}
int AsyncSocket::socket4FD() const { return core_->socket4FD(); }
int AsyncSocket::socket6FD() const { return core_->socket6FD(); }

// connect copies the two family flags once when it is called, and lookupDone reads them again, so
// changes after connect can affect the pending lookup.
void AsyncSocket::setIPv4Enabled(bool enabled) { core_->ipv4Enabled = enabled; }
void AsyncSocket::setIPv6Enabled(bool enabled) { core_->ipv6Enabled = enabled; }
void AsyncSocket::setPreferIPv6(bool prefer) { core_->preferIPv6 = prefer; }
void AsyncSocket::setSingleFamily(bool single) { core_->singleFamily = single; }
void AsyncSocket::setAlternateAddressDelay(double seconds) { core_->alternateAddressDelay = seconds; }

}  // namespace ratemark
