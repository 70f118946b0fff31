#pragma once

// A small blocking loopback client for the server tests: plain POSIX calls
// with receive time-outs, so a test never hangs on a silent server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ratemark::testing {

class TestSocket {
  public:
    TestSocket() = default;
    explicit TestSocket(std::uint16_t port, const char* host = "127.0.0.1",
                        const char* source = nullptr) {
        connect(port, host, source);
    }
    ~TestSocket() { close(); }
    TestSocket(TestSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    TestSocket& operator=(TestSocket&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }

    // `source`: an IPv4 address of 127.0.0.0/8 to connect from, so that a
    // test can play several peers.
    bool connect(std::uint16_t port, const char* host = "127.0.0.1",
                 const char* source = nullptr) {
        close();
        bool v6 = std::string_view(host).find(':') != std::string_view::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (source && !v6) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                close();
                return false;
            }
        }
        int rc;
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            ::inet_pton(AF_INET6, host, &a.sin6_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            ::inet_pton(AF_INET, host, &a.sin_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        if (rc != 0) close();
        return fd_ >= 0;
    }

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Writes everything; false when the peer is gone.
    bool send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    enum class Read { Data, Closed, TimedOut };
    // Waits up to `timeout` for bytes; appends what arrives to `out`.
    Read readSome(std::string& out, std::chrono::milliseconds timeout, std::size_t max = 65536) {
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready == 0) return Read::TimedOut;
        if (ready < 0) return Read::Closed;
        std::string chunk(max, '\0');
        ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
        if (n <= 0) return Read::Closed;  // EOF or reset
        out.append(chunk.data(), static_cast<std::size_t>(n));
        return Read::Data;
    }

    // Reads until `want` bytes arrived, the peer closed, or `timeout` passed.
    std::string readAtLeast(std::size_t want,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out.size() < want) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || readSome(out, left) != Read::Data) break;
        }
        return out;
    }

    // True when the server closed the connection within `timeout`; any bytes
    // it sent before are collected in `seen`.
    bool closedByPeer(std::chrono::milliseconds timeout, std::string* seen = nullptr) {
        std::string sink;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            switch (readSome(seen ? *seen : sink, left)) {
                case Read::Closed:
                    return true;
                case Read::TimedOut:
                    return false;
                case Read::Data:
                    if (!seen) sink.clear();
                    break;
            }
        }
    }

    // Makes close() send a reset instead of a FIN: a client that vanishes.
    void abortOnClose() {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace ratemark::testing
