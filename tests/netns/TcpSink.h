#pragma once

// A TCP listener that takes connections one after the other and counts the bytes
// it reads, on a thread of its own. The listening socket is made by the caller
// (possibly inside another namespace); the sink owns it from then on.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ratemark::testing {

class TcpSink {
  public:
    explicit TcpSink(int listening) : listening_(listening), thread_([this] { serve(); }) {}
    ~TcpSink() {
        stop_ = true;
        thread_.join();
        ::close(listening_);
    }
    TcpSink(const TcpSink&) = delete;
    TcpSink& operator=(const TcpSink&) = delete;

    unsigned long long received() const { return received_.load(); }

  private:
    // Bounded: every wait is 100 ms and the loop ends with the sink.
    void serve() {
        char buffer[65536];
        int peer = -1;
        while (!stop_) {
            pollfd entry{peer >= 0 ? peer : listening_, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            if (peer < 0) {
                peer = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n > 0) {
                received_ += static_cast<unsigned long long>(n);
            } else {
                ::close(peer);
                peer = -1;
            }
        }
        if (peer >= 0) ::close(peer);
    }

    int listening_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long long> received_{0};
    std::thread thread_;
};

}  // namespace ratemark::testing
