#pragma once

// A plain blocking TCP peer on loopback for the socket tests: listens on an
// ephemeral port and runs `serve` on each accepted connection in its own thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ratemark::testing {

// Bytes whose value depends on their position, so a lost, repeated or
// reordered chunk shows up when the stream is compared.
inline std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// Sends all of `data`; false when the peer went away.
inline bool sendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads until end of stream; the bytes received.
inline std::vector<std::uint8_t> readAll(int fd) {
    std::vector<std::uint8_t> all;
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return all;
        all.insert(all.end(), chunk, chunk + got);
    }
}

class LoopbackPeer {
public:
    using Serve = std::function<void(int fd)>;

    // `accepting` false: listen and never accept (for connects that must hang).
    explicit LoopbackPeer(Serve serve, bool ipv6 = false, int backlog = 16, bool accepting = true)
        : serve_(std::move(serve)) {
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (ipv6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin6_port);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
        }
        ::listen(listener_, backlog);
        if (accepting) acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackPeer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers) worker.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }

    // Source port of the last accepted connection.
    std::uint16_t lastPeerPort() const { return lastPeerPort_; }

private:
    void acceptLoop() {
        while (!stopping_) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (fd < 0) return;
            lastPeerPort_ = peer.ss_family == AF_INET
                                ? ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port)
                                : ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] {
                if (serve_) serve_(fd);
                ::close(fd);
            });
        }
    }

    Serve serve_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint16_t> lastPeerPort_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

}  // namespace ratemark::testing
