// ratemark-delayline: serves a TUN device and writes every packet back after a
// fixed one-way delay. Run it inside a network namespace whose routing sends
// forwarded traffic into the device (bench/netlab.sh sets that up); it never
// touches addresses or routes itself.
#include <fcntl.h>
#include <sched.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DelayQueue.h"

using namespace ratemark;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitSetup = 1;
// Room for the largest segmentation-offload packet plus its frame header.
constexpr std::size_t kReadBuffer = 256 * 1024;
// Packets read per wake-up before the due ones get their turn.
constexpr int kReadBatch = 64;

struct Options {
    std::string device = "delay0";  // TUN device name
    double delayMs = 0;             // one-way delay added to every packet
    std::size_t capBytes = 0;       // byte cap of the queue, 0 none
    bool offload = true;            // ask for segmentation-offload frames
    std::string readyFile;          // written once the device exists
    int rtPriority = 0;             // SCHED_FIFO priority, 0 keeps the normal scheduler
};

const char* kUsage =
    "usage: ratemark-delayline --delay MS [--dev NAME] [--cap-bytes N] [--no-offload] [--ready-file PATH]\n"
    "                          [--rt-priority 1..99]\n"
    "  Holds every packet read from TUN device NAME (default delay0, created here)\n"
    "  for MS milliseconds (decimals allowed, 0..10000), then writes it back.\n"
    "  --cap-bytes N   drop arriving packets while N bytes are queued (router buffer)\n"
    "  --no-offload    plain frames, no segmentation offload\n"
    "  --ready-file    file created once the device is up for reading\n"
    "  --rt-priority   run under SCHED_FIFO so a busy machine does not stretch the delay\n"
    "  Stops on SIGTERM or SIGINT and prints its counters to stderr.\n";

bool parseSize(std::string_view text, std::size_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseDelay(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(out) && out >= 0 && out <= 10000;
}

// Empty string on success, else the usage error.
std::string parseArgs(int argc, char** argv, Options& options) {
    bool haveDelay = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--delay") {
            if (!value(text) || !parseDelay(text, options.delayMs)) return "--delay needs milliseconds 0..10000";
            haveDelay = true;
        } else if (arg == "--dev") {
            if (!value(options.device) || options.device.empty() || options.device.size() >= IFNAMSIZ)
                return "--dev needs a name of 1.." + std::to_string(IFNAMSIZ - 1) + " characters";
        } else if (arg == "--cap-bytes") {
            if (!value(text) || !parseSize(text, options.capBytes)) return "--cap-bytes needs a byte count";
        } else if (arg == "--no-offload") {
            options.offload = false;
        } else if (arg == "--rt-priority") {
            std::size_t priority = 0;
            if (!value(text) || !parseSize(text, priority) || priority < 1 || priority > 99)
                return "--rt-priority needs 1..99";
            options.rtPriority = static_cast<int>(priority);
        } else if (arg == "--ready-file") {
            if (!value(options.readyFile) || options.readyFile.empty()) return "--ready-file needs a path";
        } else {
            return "unknown argument " + arg;
        }
    }
    if (!haveDelay) return "--delay is required";
    return "";
}

DelayQueue::Nanos nowNanos() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<DelayQueue::Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Opens the TUN device; with offload the kernel hands us whole TCP super-frames
// behind a virtio header, which cuts the packet rate by up to forty times.
int openTun(const Options& options, bool& offloadOn) {
    int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "ratemark-delayline: /dev/net/tun: %s\n", std::strerror(errno));
        return -1;
    }
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI | (options.offload ? IFF_VNET_HDR : 0);
    std::memcpy(ifr.ifr_name, options.device.c_str(), options.device.size());
    if (::ioctl(fd, TUNSETIFF, &ifr) < 0) {
        std::fprintf(stderr, "ratemark-delayline: TUNSETIFF %s: %s\n", options.device.c_str(), std::strerror(errno));
        ::close(fd);
        return -1;
    }
    offloadOn = false;
    if (options.offload) {
        const unsigned long flags = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6;
        if (::ioctl(fd, TUNSETOFFLOAD, flags) == 0) {
            offloadOn = true;
        } else {
            // The header stays on every frame either way; we pass it through untouched.
            std::fprintf(stderr, "ratemark-delayline: offload refused (%s), plain frames\n", std::strerror(errno));
        }
    }
    return fd;
}

void setTimer(int timerFd, DelayQueue::Nanos due) {
    itimerspec spec{};
    // An absolute time of zero would disarm the timer, so a due time in the past becomes 1 ns.
    due = std::max<DelayQueue::Nanos>(due, 1);
    spec.it_value.tv_sec = due / 1'000'000'000;
    spec.it_value.tv_nsec = due % 1'000'000'000;
    ::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

struct Counters {
    std::uint64_t readErrors = 0;   // failed reads other than "nothing to read"
    std::uint64_t writeErrors = 0;  // packets the device refused on the way back
    std::uint64_t maxLateNs = 0;    // worst lateness of a release past its due time
    std::uint64_t sumLateNs = 0;    // for the mean lateness
};

void printStats(const DelayQueue& queue, const Counters& c, const Options& options, bool offloadOn) {
    const auto& s = queue.stats();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpuUser = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    const double cpuSystem = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    const double meanLateUs = s.packetsOut ? static_cast<double>(c.sumLateNs) / static_cast<double>(s.packetsOut) / 1000.0 : 0;
    std::fprintf(stderr,
                 "ratemark-delayline: dev %s delay %.3f ms cap %zu offload %s\n"
                 "  in %llu packets %llu bytes, out %llu packets %llu bytes\n"
                 "  dropped by cap %llu packets %llu bytes, left queued %zu packets\n"
                 "  peak queue %zu bytes %zu packets, release lateness mean %.1f us max %.1f us\n"
                 "  read errors %llu, write errors %llu, cpu user %.2f s system %.2f s\n",
                 options.device.c_str(), options.delayMs, options.capBytes, offloadOn ? "on" : "off",
                 static_cast<unsigned long long>(s.packetsIn), static_cast<unsigned long long>(s.bytesIn),
                 static_cast<unsigned long long>(s.packetsOut), static_cast<unsigned long long>(s.bytesOut),
                 static_cast<unsigned long long>(s.packetsDropped), static_cast<unsigned long long>(s.bytesDropped),
                 queue.size(), s.peakBytes, s.peakPackets, meanLateUs, static_cast<double>(c.maxLateNs) / 1000.0,
                 static_cast<unsigned long long>(c.readErrors), static_cast<unsigned long long>(c.writeErrors), cpuUser, cpuSystem);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (const std::string error = parseArgs(argc, argv, options); !error.empty()) {
        std::fprintf(stderr, "ratemark-delayline: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }

    // Signals arrive through a descriptor so the loop stops between packets, never inside a write.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Default timer slack is 50 us; the delay should not wander by that much.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    if (options.rtPriority > 0) {
        sched_param param{};
        param.sched_priority = options.rtPriority;
        if (::sched_setscheduler(0, SCHED_FIFO, &param) != 0)
            std::fprintf(stderr, "ratemark-delayline: SCHED_FIFO refused (%s), normal scheduling\n", std::strerror(errno));
    }

    bool offloadOn = false;
    const int tunFd = openTun(options, offloadOn);
    const int timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (tunFd < 0 || signalFd < 0 || timerFd < 0 || epollFd < 0) {
        if (tunFd >= 0) std::fprintf(stderr, "ratemark-delayline: %s\n", std::strerror(errno));
        return kExitSetup;
    }
    for (int fd : {tunFd, timerFd, signalFd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
    if (!options.readyFile.empty()) {
        const int ready = ::open(options.readyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (ready < 0) {
            std::fprintf(stderr, "ratemark-delayline: %s: %s\n", options.readyFile.c_str(), std::strerror(errno));
            return kExitSetup;
        }
        ::close(ready);
    }

    const auto delayNs = static_cast<DelayQueue::Nanos>(std::llround(options.delayMs * 1e6));
    DelayQueue queue(delayNs, options.capBytes);
    Counters counters;
    std::vector<std::uint8_t> buffer(kReadBuffer);
    bool timerArmed = false;
    bool running = true;

    while (running) {
        epoll_event events[3];
        const int n = ::epoll_wait(epollFd, events, 3, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "ratemark-delayline: epoll_wait: %s\n", std::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == signalFd) {
                running = false;
            } else if (fd == timerFd) {
                std::uint64_t expirations = 0;
                [[maybe_unused]] auto r = ::read(timerFd, &expirations, sizeof expirations);
                timerArmed = false;
            } else if (fd == tunFd) {
                for (int k = 0; k < kReadBatch; ++k) {
                    const ssize_t got = ::read(tunFd, buffer.data(), buffer.size());
                    if (got <= 0) {
                        if (got < 0 && errno != EAGAIN && errno != EINTR) {
                            ++counters.readErrors;
                            // The device went away (its namespace was deleted): stop
                            // rather than spin on an error that will not clear.
                            if (errno == EBADFD || errno == EIO || errno == ENXIO || errno == ENODEV) {
                                std::fprintf(stderr, "ratemark-delayline: device lost: %s\n", std::strerror(errno));
                                running = false;
                            }
                        }
                        break;
                    }
                    queue.push(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)), nowNanos());
                }
            }
        }
        // Release whatever is due; a write that fails loses that packet only, as a wire would.
        const DelayQueue::Nanos now = nowNanos();
        while (auto packet = queue.popDue(now)) {
            const auto late = static_cast<std::uint64_t>(now - packet->due);
            counters.sumLateNs += late;
            counters.maxLateNs = std::max(counters.maxLateNs, late);
            if (::write(tunFd, packet->bytes.data(), packet->bytes.size()) < 0) ++counters.writeErrors;
        }
        if (const auto next = queue.nextDue()) {
            // The head only changes when it leaves, so re-arm only when the timer fired or was idle.
            if (!timerArmed) {
                setTimer(timerFd, *next);
                timerArmed = true;
            }
        }
    }
    printStats(queue, counters, options, offloadOn);
    ::close(epollFd);
    ::close(timerFd);
    ::close(tunFd);
    ::close(signalFd);
    return 0;
}
