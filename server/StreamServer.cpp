/*
 * Serves the stream ports on one asio io_context. start binds one acceptor per configured port and
 * queues the first accept on each. It then runs the context on ioThreads threads, with a work
 * guard keeping run() alive. Each accepted socket gets its own strand and becomes a
 * StreamConnection; StreamHub::add then decides whether it starts, is refused, or displaces an
 * idle connection. stop waits on a job posted to the context and joins the io threads, so it must
 * be called from outside them.
 */
#include "StreamServer.h"

#include <chrono>
#include <future>

#include "PeerAddress.h"
#include "StreamConnection.h"

namespace ratemark::server {

// Listeners live behind unique_ptr so the &listener captured by pending handlers stays valid while
// listeners_ grows.
struct StreamServer::Listener {
    explicit Listener(asio::io_context& io) : acceptor(io), retry(io) {}
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;  // back-off after an accept error such as EMFILE
};

StreamServer::StreamServer(ServerConfig config)
    : config_(std::move(config)), hub_(std::make_shared<StreamHub>(config_)) {}

StreamServer::~StreamServer() {
    stop();
}

namespace {

bool openAcceptor(asio::ip::tcp::acceptor& acceptor, const asio::ip::address& address,
                  std::uint16_t port, asio::error_code& ec) {
    asio::ip::tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return false;
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    // "::" serves IPv4 clients too, as mapped addresses.
    if (address.is_v6() && address.is_unspecified())
        acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.bind(endpoint, ec);
    // listen runs only if bind succeeded. Any failure closes the acceptor, so start can retry the
    // same object with IPv4.
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        asio::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
}

}  // namespace

bool StreamServer::start(std::string* error) {
    // fail clears every listener bound so far. No thread has started at any point where fail is
    // called, so nothing is left running.
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        listeners_.clear();
        ports_.clear();
        return false;
    };
    if (running_) return fail("already started");
    asio::error_code ec;
    auto address = asio::ip::make_address(config_.bindAddress, ec);
    if (ec) return fail("--bind needs a numeric IPv4 or IPv6 address: " + config_.bindAddress);

    for (std::uint16_t port : config_.effectiveStreamPorts()) {
        auto listener = std::make_unique<Listener>(io_);
        if (!openAcceptor(listener->acceptor, address, port, ec)) {
            // A host without IPv6 still serves IPv4 for the default "::".
            if (!(address.is_v6() && address.is_unspecified() &&
                  openAcceptor(listener->acceptor, asio::ip::address_v4::any(), port, ec)))
                return fail("stream port " + std::to_string(port) + ": " + ec.message());
        }
        // Reading the bound endpoint resolves a configured port 0 to the port the system chose.
        ports_.push_back(listener->acceptor.local_endpoint().port());
        listeners_.push_back(std::move(listener));
    }
    // Accepts are queued before any thread runs; their handlers fire once io_.run starts.
    for (auto& listener : listeners_) accept(*listener);
    // The guard keeps run() from returning while nothing is pending, until stop resets it.
    work_.emplace(io_.get_executor());
    running_ = true;
    int threads = config_.ioThreads < 1 ? 1 : config_.ioThreads;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
    for (std::uint16_t port : ports_)
        hub_->log().line("stream port listening on " + config_.bindAddress + " port " +
                         std::to_string(port));
    return true;
}

void StreamServer::accept(Listener& listener) {
    listener.acceptor.async_accept(
        asio::make_strand(io_),
        [this, &listener](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            // stop closes the acceptor, so returning here without re-arming ends this listener's
            // accept loop.
            if (ec == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
            if (ec) {
                // Out of descriptors or similar: back off instead of spinning.
                hub_->log().line("stream accept error: " + ec.message());
                // A 50 ms pause before the next accept. stop cancels the timer, and the error it
                // then reports skips the re-arm.
                listener.retry.expires_after(std::chrono::milliseconds(50));
                listener.retry.async_wait([this, &listener](const asio::error_code& timerError) {
                    if (!timerError) accept(listener);
                });
                return;
            }
            asio::error_code endpointError;
            auto remote = socket.remote_endpoint(endpointError);
            // When the remote endpoint cannot be read, all such connections share the key "?" and
            // therefore one per-peer cap.
            std::string peer = endpointError ? std::string("?") : peerGroup(remote.address());
            auto connection = std::make_shared<StreamConnection>(std::move(socket), hub_);
            auto admission = hub_->add(connection, peer);
            if (admission.evicted) {
                hub_->evicted.fetch_add(1, std::memory_order_relaxed);
                // The evicted connection is closed here, outside the hub's lock.
                admission.evicted->requestClose("idle, closed to make room");
            }
            if (admission.admitted) {
                hub_->accepted.fetch_add(1, std::memory_order_relaxed);
                connection->start();
            } else {
                hub_->refused.fetch_add(1, std::memory_order_relaxed);
                // A refused socket still goes through a connection object and requestClose rather
                // than being dropped.
                connection->requestClose("refused: connection cap reached");
            }
            // The accept is re-armed after every connection, admitted or refused.
            accept(listener);
        });
}

void StreamServer::stop() {
    if (!running_) return;
    running_ = false;
    // Step 1: refuse new work. Wait for it so that no connection slips in
    // after the close-all below.
    std::promise<void> closed;
    // Acceptors are closed on the context itself. Waiting for the promise guarantees no accept
    // handler can admit a connection after closeAll runs.
    asio::post(io_, [this, &closed] {
        for (auto& listener : listeners_) {
            asio::error_code ignored;
            listener->acceptor.close(ignored);
            listener->retry.cancel();
        }
        closed.set_value();
    });
    closed.get_future().wait();
    // Step 2: end what is open and give it the drain time to finish.
    hub_->closeAll();
    // Connections still open after drainTimeout are abandoned when io_ stops below.
    if (!hub_->waitUntilEmpty(std::chrono::steady_clock::now() + config_.drainTimeout))
        hub_->log().line(
            "stream ports: connections still open after the drain time, dropping them");
    // io_.stop makes run return even with handlers pending, so the joins below cannot hang on
    // leftover work.
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    // Listeners are freed only after the joins, because handlers still referenced them.
    listeners_.clear();
    hub_->log().line("stream ports stopped");
}

}  // namespace ratemark::server
