// Reading throughput and CPU cost of AsyncSocket against plain blocking sockets.
//
// N loopback connections (1, 8, 24), each fed by a sender thread that writes as
// fast as it can. The reading side takes fixed 32768-byte chunks: either through
// AsyncSocket with every callback on one main-queue thread, or through plain
// blocking sockets with one reader thread per connection.
//
// A third reader sets the floor for any design that reads many connections on a
// few threads: a bare epoll loop on as many threads as the socket layer's I/O
// pool, one reused buffer per thread, no callbacks and no hand-over. On loopback
// the copy out of the system costs more per byte the longer the data waited
// after the sender wrote it, and a thread that sleeps on one connection alone
// is woken right after its sender wrote; so the thread count, not the layer,
// sets most of the gap to the plain readers.
//
// CPU of the reading side = CPU of the whole process (getrusage) minus the CPU
// clocks of the sender threads, over the measured window. Kernel work done on
// behalf of the senders' writes (loopback delivery) is charged to whichever
// thread runs when it happens, so readers that never sleep are charged more.
//
// Usage: bench_socket [seconds per case, default 3] [one connection count instead of 1, 8, 24]
//                     [async | plain | loop | loopN: run only that reader, e.g. under a profiler;
//                      loopN runs the loop on N threads, e.g. loop24 gives each of 24 connections its own]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/AsyncSocket.h"
#include "platform/Dispatch.h"

using namespace ratemark;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kChunk = 32768;
constexpr auto kWarmUp = std::chrono::milliseconds(500);

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds(std::thread& thread) {
    clockid_t clock{};
    if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0;
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Listens on 127.0.0.1 and feeds every accepted connection from its own thread
// until the reader goes away.
class Senders {
public:
    explicit Senders(int count) : count_(count) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, count);
        acceptor_ = std::thread([this] {
            for (int i = 0; i < count_; ++i) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                threads_.emplace_back([fd] {
                    ::pthread_setname_np(::pthread_self(), "sender");
                    std::vector<char> payload(256 * 1024, 'x');
                    while (::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) > 0) {
                    }
                    ::close(fd);
                });
            }
        });
    }
    ~Senders() {
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& thread : threads_) thread.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    void waitAllAccepted() {
        if (acceptor_.joinable()) acceptor_.join();
    }
    double cpuSeconds() {
        double total = 0;
        for (auto& thread : threads_) total += threadCpuSeconds(thread);
        return total;
    }

private:
    int count_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> threads_;
};

struct Figures {
    double gbitPerSecond = 0;
    double cpuSecondsPerGB = 0;
};

// Samples bytes and CPU over the window after the warm-up.
template <typename Bytes>
Figures measure(Senders& senders, Bytes bytes, std::chrono::duration<double> window) {
    std::this_thread::sleep_for(kWarmUp);
    auto t0 = Clock::now();
    double cpu0 = processCpuSeconds(), send0 = senders.cpuSeconds();
    std::uint64_t bytes0 = bytes();
    std::this_thread::sleep_for(window);
    std::uint64_t bytes1 = bytes();
    double cpu1 = processCpuSeconds(), send1 = senders.cpuSeconds();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    double gigabytes = static_cast<double>(bytes1 - bytes0) / 1e9;
    double readerCpu = (cpu1 - cpu0) - (send1 - send0);
    return {gigabytes * 8 / seconds, gigabytes > 0 ? readerCpu / gigabytes : 0};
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

Figures runAsync(int connections, std::chrono::duration<double> window) {
    Senders senders(connections);
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> stop{false};
    auto reader = std::make_shared<ChunkReader>(bytes, stop);
    std::vector<std::shared_ptr<AsyncSocket>> sockets;
    for (int i = 0; i < connections; ++i) {
        auto sock = AsyncSocket::create(reader, dispatch::main());
        sock->connectToHost("127.0.0.1", senders.port(), 5.0);
        sock->readDataToLength(kChunk, -1, 0);
        sockets.push_back(sock);
    }
    senders.waitAllAccepted();
    Figures figures = measure(senders, [&] { return bytes.load(); }, window);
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

Figures runPlain(int connections, std::chrono::duration<double> window) {
    Senders senders(connections);
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < connections; ++i) {
        readers.emplace_back([&] {
            int fd = connectLoopback(senders.port());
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
    senders.waitAllAccepted();
    Figures figures = measure(senders, [&] { return bytes.load(); }, window);
    stop = true;
    for (auto& reader : readers) reader.join();
    return figures;
}

// Each thread watches its share of the connections with level-triggered epoll
// and takes one large read per readiness event.
Figures runLoop(int connections, unsigned threads, std::chrono::duration<double> window) {
    constexpr std::size_t kRead = 256 * 1024;
    Senders senders(connections);
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) fds.push_back(connectLoopback(senders.port()));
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
    senders.waitAllAccepted();
    Figures figures = measure(senders, [&] { return bytes.load(); }, window);
    stop = true;
    for (auto& reader : readers) reader.join();
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0 || seconds > 30) seconds = 3.0;
    const std::chrono::duration<double> window(seconds);
    const std::string only = argc > 3 ? argv[3] : "";
    unsigned loopThreads = dispatch::ioThreadCount();
    if (only.rfind("loop", 0) == 0 && only.size() > 4) {
        loopThreads = static_cast<unsigned>(std::clamp(std::atoi(only.c_str() + 4), 1, 64));
    }
    std::printf("AsyncSocket vs plain blocking readers, loopback, %zu-byte chunks, %.1f s per case\n", kChunk,
                seconds);
    std::printf("CPU s/GB = reading side: process CPU (getrusage) minus the sender threads' CPU clocks\n");
    std::printf("loop = bare epoll readers on %u threads (the socket layer has %u I/O threads), no callbacks\n\n",
                loopThreads, dispatch::ioThreadCount());
    std::printf("%5s  %21s  %21s  %9s %9s  %10s\n", "", "Gbit/s", "CPU s/GB", "async/", "async/", "async/loop");
    std::printf("%5s  %6s %6s %7s  %6s %6s %7s  %9s %9s  %10s\n", "conns", "async", "plain", "loop", "async", "plain",
                "loop", "plain CPU", "plain tput", "CPU");
    double cpuRatio24 = 0, throughputRatio24 = 0;
    std::vector<int> counts = {1, 8, 24};
    if (argc > 2 && std::atoi(argv[2]) > 0 && std::atoi(argv[2]) <= 64) counts = {std::atoi(argv[2])};
    for (int connections : counts) {
        Figures async = only.empty() || only == "async" ? runAsync(connections, window) : Figures{};
        Figures plain = only.empty() || only == "plain" ? runPlain(connections, window) : Figures{};
        Figures loop = only.empty() || only.rfind("loop", 0) == 0 ? runLoop(connections, loopThreads, window) : Figures{};
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
        const double cpuRatio = ratio(async.cpuSecondsPerGB, plain.cpuSecondsPerGB);
        const double throughputRatio = ratio(async.gbitPerSecond, plain.gbitPerSecond);
        std::printf("%5d  %6.2f %6.2f %7.2f  %6.3f %6.3f %7.3f  %9.2f %9.2f  %10.2f\n", connections,
                    async.gbitPerSecond, plain.gbitPerSecond, loop.gbitPerSecond, async.cpuSecondsPerGB,
                    plain.cpuSecondsPerGB, loop.cpuSecondsPerGB, cpuRatio, throughputRatio,
                    ratio(async.cpuSecondsPerGB, loop.cpuSecondsPerGB));
        std::fflush(stdout);
        if (connections == 24) {
            cpuRatio24 = cpuRatio;
            throughputRatio24 = throughputRatio;
        }
    }
    if (only.empty() && cpuRatio24 > 0) {
        std::printf("\ntarget: CPU per GB <= 1.5x plain (24 conns: %.2fx) -> %s\n", cpuRatio24,
                    cpuRatio24 <= 1.5 ? "met" : "NOT met");
        std::printf("target: 24-connection throughput >= 70%% of plain (%.0f%%) -> %s\n", throughputRatio24 * 100,
                    throughputRatio24 >= 0.7 ? "met" : "NOT met");
    }
    dispatch::shutdown();
    return 0;
}
