// Reading throughput and CPU cost of AsyncSocket against plain blocking sockets.
//
// N loopback connections (1, 8, 24), each fed by a sender thread that writes as
// fast as it can. The reading side takes fixed 32768-byte chunks: either through
// AsyncSocket with every callback on one main-queue thread, or through plain
// blocking sockets with one reader thread per connection.
//
// A third reader sets the floor for any design that reads many connections on a
// few threads: a bare epoll loop on as many threads as the socket layer's I/O
// pool, one reused buffer per thread, no callbacks and no hand-over.
//
// The senders are a process of their own, in a session of their own: the
// scheduler shares the machine between the two sessions, so every reader gets
// the same share whatever its thread count. CPU of the reading side = CPU of
// this process (getrusage) over the measured window. Kernel work done for the
// senders' writes (loopback delivery) is charged to whichever thread runs when
// it happens, so readers that never sleep are charged more. Each case runs
// `rounds` times, the readers taking turns to go first; the table gives medians.
//
// Usage: bench_socket [seconds per case, default 3] [one connection count instead of 1, 8, 24; 0 = all]
//                     [all | async | plain | loop | loopN: run only that reader, e.g. under a profiler;
//                      loopN runs the loop on N threads, e.g. loop24 gives each of 24 connections its own]
//                     [rounds, default 3]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackIperf.h"
#include "net/AsyncSocket.h"
#include "platform/Dispatch.h"

using namespace ratemark;
using bench::Clock;
using bench::processCpuSeconds;

namespace {

constexpr std::size_t kChunk = 32768;
constexpr auto kWarmUp = std::chrono::milliseconds(500);

// The senders' process (see bench::ForkedServer): listens on 127.0.0.1 and
// feeds every accepted connection from a thread of its own until the reader
// goes away. It runs in a session of its own, so the scheduler's group
// fairness gives the sending side and the reading side the same share of the
// machine whatever their thread counts, as when the bytes come from a network
// card. In one process, 24 busy sender threads would take
// most of the CPU from a reader with a few threads, fill every socket buffer
// and leave it copying bytes that went cold long ago.
[[noreturn]] void serveSenders(int portOut, int stopIn) {
    ::setsid();
    ::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::uint16_t port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::listen(listener, 64) == 0) {
        port = ntohs(address.sin_port);
    }
    (void)!::write(portOut, &port, sizeof port);
    ::close(portOut);
    std::thread([stopIn] {
        char byte;
        while (::read(stopIn, &byte, 1) > 0) {
        }
        ::_exit(0);
    }).detach();
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            ::_exit(1);
        }
        std::thread([fd] {
            ::pthread_setname_np(::pthread_self(), "sender");
            std::vector<char> payload(256 * 1024, 'x');
            while (::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) > 0) {
            }
            ::close(fd);
        }).detach();
    }
}

// Whether each session is scheduled as one group (what makes the senders' own
// session fair to every reader).
bool autogroupEnabled() {
    std::FILE* file = std::fopen("/proc/sys/kernel/sched_autogroup_enabled", "r");
    if (!file) return false;
    int value = 0;
    const bool read = std::fscanf(file, "%d", &value) == 1;
    std::fclose(file);
    return read && value == 1;
}

struct Figures {
    double gbitPerSecond = 0;
    double cpuSecondsPerGB = 0;
};

// Samples bytes and CPU over the window after the warm-up.
template <typename Bytes>
Figures measure(Bytes bytes, std::chrono::duration<double> window) {
    std::this_thread::sleep_for(kWarmUp);
    auto t0 = Clock::now();
    double cpu0 = processCpuSeconds();
    std::uint64_t bytes0 = bytes();
    std::this_thread::sleep_for(window);
    std::uint64_t bytes1 = bytes();
    double cpu1 = processCpuSeconds();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    double gigabytes = static_cast<double>(bytes1 - bytes0) / 1e9;
    return {gigabytes * 8 / seconds, gigabytes > 0 ? (cpu1 - cpu0) / gigabytes : 0};
}

class ChunkReader final : public AsyncSocketDelegate {
public:
    ChunkReader(std::atomic<std::uint64_t>& bytes, std::atomic<bool>& stop) : bytes_(bytes), stop_(stop) {}
    void didReadData(AsyncSocket* sock, std::span<const std::uint8_t> data, std::int64_t) override {
        // Only the main queue adds, as the stream counters do.
        bytes_.store(bytes_.load(std::memory_order_relaxed) + data.size(), std::memory_order_relaxed);
        if (sock && !stop_.load(std::memory_order_relaxed)) sock->readDataToLength(kChunk, -1, 0);
    }

private:
    std::atomic<std::uint64_t>& bytes_;
    std::atomic<bool>& stop_;
};

Figures runAsync(std::uint16_t port, int connections, std::chrono::duration<double> window) {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> stop{false};
    auto reader = std::make_shared<ChunkReader>(bytes, stop);
    std::vector<std::shared_ptr<AsyncSocket>> sockets;
    for (int i = 0; i < connections; ++i) {
        auto sock = AsyncSocket::create(reader, dispatch::main());
        sock->connectToHost("127.0.0.1", port, 5.0);
        sock->readDataToLength(kChunk, -1, 0);
        sockets.push_back(sock);
    }
    Figures figures = measure([&] { return bytes.load(); }, window);
    stop = true;
    dispatch::main()->sync([&] { sockets.clear(); });
    return figures;
}

int connectLoopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Figures runPlain(std::uint16_t port, int connections, std::chrono::duration<double> window) {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < connections; ++i) {
        readers.emplace_back([&] {
            int fd = connectLoopback(port);
            if (fd >= 0) {
                std::vector<std::uint8_t> chunk(kChunk);
                while (!stop.load(std::memory_order_relaxed)) {
                    std::size_t got = 0;
                    while (got < kChunk) {
                        ssize_t n = ::read(fd, chunk.data() + got, kChunk - got);
                        if (n <= 0) break;
                        got += static_cast<std::size_t>(n);
                    }
                    if (got < kChunk) break;
                    bytes.fetch_add(got, std::memory_order_relaxed);
                }
            }
            if (fd >= 0) ::close(fd);
        });
    }
    Figures figures = measure([&] { return bytes.load(); }, window);
    stop = true;
    for (auto& reader : readers) reader.join();
    return figures;
}

// Each thread watches its share of the connections with level-triggered epoll
// and takes one large read per readiness event.
Figures runLoop(std::uint16_t port, int connections, unsigned threads, std::chrono::duration<double> window) {
    constexpr std::size_t kRead = 256 * 1024;
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) fds.push_back(connectLoopback(port));
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t) {
        readers.emplace_back([&, t] {
            int poller = ::epoll_create1(EPOLL_CLOEXEC);
            for (std::size_t i = t; i < fds.size(); i += threads) {
                if (fds[i] < 0) continue;
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.fd = fds[i];
                ::epoll_ctl(poller, EPOLL_CTL_ADD, fds[i], &event);
            }
            std::vector<std::uint8_t> buffer(kRead);
            epoll_event ready[64];
            while (!stop.load(std::memory_order_relaxed)) {
                const int count = ::epoll_wait(poller, ready, 64, 100);
                for (int k = 0; k < count; ++k) {
                    const ssize_t got = ::recv(ready[k].data.fd, buffer.data(), kRead, MSG_DONTWAIT);
                    if (got > 0) bytes.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
                }
            }
            ::close(poller);
        });
    }
    Figures figures = measure([&] { return bytes.load(); }, window);
    stop = true;
    for (auto& reader : readers) reader.join();
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    bench::ForkedServer senders;  // before any thread of this process
    if (!senders.start(serveSenders)) {
        std::fprintf(stderr, "bench_socket: the sender process did not start\n");
        return 1;
    }
    const std::uint16_t port = senders.port();
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0 || seconds > 30) seconds = 3.0;
    const std::chrono::duration<double> window(seconds);
    std::vector<int> counts = {1, 8, 24};
    if (argc > 2 && std::atoi(argv[2]) > 0 && std::atoi(argv[2]) <= 64) counts = {std::atoi(argv[2])};
    std::string only = argc > 3 ? argv[3] : "all";
    const int rounds = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 9) : 3;
    unsigned loopThreads = dispatch::ioThreadCount();
    if (only.rfind("loop", 0) == 0 && only.size() > 4) {
        loopThreads = static_cast<unsigned>(std::clamp(std::atoi(only.c_str() + 4), 1, 64));
        only = "loop";
    }
    std::printf("AsyncSocket vs plain blocking readers, loopback, %zu-byte chunks, %.1f s per case, median of %d\n",
                kChunk, seconds, rounds);
    std::printf("CPU s/GB = this process's CPU (getrusage); the senders are a process of their own\n");
    if (!autogroupEnabled()) {
        std::printf("warning: kernel.sched_autogroup_enabled is not 1: the senders' session does not get a share "
                    "of its own, and readers with few threads are starved\n");
    }
    std::printf("loop = bare epoll readers on %u threads (the socket layer has %u I/O threads), no callbacks\n\n",
                loopThreads, dispatch::ioThreadCount());
    std::printf("%5s  %21s  %21s  %9s %9s  %10s\n", "", "Gbit/s", "CPU s/GB", "async/", "async/", "async/loop");
    std::printf("%5s  %6s %6s %7s  %6s %6s %7s  %9s %9s  %10s\n", "conns", "async", "plain", "loop", "async", "plain",
                "loop", "plain CPU", "plain tput", "CPU");

    enum Reader { kAsync, kPlain, kLoop, kReaders };
    auto run = [&](int reader, int connections) {
        switch (reader) {
            case kAsync: return runAsync(port, connections, window);
            case kPlain: return runPlain(port, connections, window);
            default: return runLoop(port, connections, loopThreads, window);
        }
    };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const char* names[kReaders] = {"async", "plain", "loop"};
    double worstCpuRatio = 0, throughputRatio24 = -1;
    for (int connections : counts) {
        std::vector<double> gbit[kReaders], cpu[kReaders];
        for (int round = 0; round < rounds; ++round) {
            // Each reader goes first in turn, so that a drift of the machine is shared.
            for (int k = 0; k < kReaders; ++k) {
                const int reader = (round + k) % kReaders;
                if (only != "all" && only != names[reader]) continue;
                const Figures figures = run(reader, connections);
                gbit[reader].push_back(figures.gbitPerSecond);
                cpu[reader].push_back(figures.cpuSecondsPerGB);
            }
        }
        Figures m[kReaders];
        for (int reader = 0; reader < kReaders; ++reader) {
            m[reader] = {bench::median(gbit[reader]), bench::median(cpu[reader])};
        }
        const double cpuRatio = ratio(m[kAsync].cpuSecondsPerGB, m[kPlain].cpuSecondsPerGB);
        const double throughputRatio = ratio(m[kAsync].gbitPerSecond, m[kPlain].gbitPerSecond);
        std::printf("%5d  %6.2f %6.2f %7.2f  %6.3f %6.3f %7.3f  %9.2f %9.2f  %10.2f\n", connections,
                    m[kAsync].gbitPerSecond, m[kPlain].gbitPerSecond, m[kLoop].gbitPerSecond,
                    m[kAsync].cpuSecondsPerGB, m[kPlain].cpuSecondsPerGB, m[kLoop].cpuSecondsPerGB, cpuRatio,
                    throughputRatio, ratio(m[kAsync].cpuSecondsPerGB, m[kLoop].cpuSecondsPerGB));
        std::fflush(stdout);
        worstCpuRatio = std::max(worstCpuRatio, cpuRatio);
        if (connections == 24) throughputRatio24 = throughputRatio;
    }
    if (only == "all") {
        std::printf("\ntarget: CPU per GB <= 1.5x plain (worst: %.2fx) -> %s\n", worstCpuRatio,
                    worstCpuRatio <= 1.5 ? "met" : "NOT met");
        if (throughputRatio24 >= 0) {
            std::printf("target: 24-connection throughput >= 70%% of plain (%.0f%%) -> %s\n",
                        throughputRatio24 * 100, throughputRatio24 >= 0.7 ? "met" : "NOT met");
        }
    }
    dispatch::shutdown();
    return 0;
}
