#include "probes/IcmpEchoHelper.h"

#include <arpa/inet.h>

#include <algorithm>
#include <asio/post.hpp>

#include "platform/Clock.h"
#include "platform/Random.h"

namespace ratemark {

namespace {

constexpr std::int32_t kDefaultWaitMs = 1000;
// Name resolution may take the resolver's own retries; it must not eat the echo's wait.
constexpr std::int32_t kResolveAllowanceMs = 5000;

bool isIPv4Literal(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::int64_t elapsedMs(std::uint64_t since) {
    return static_cast<std::int64_t>((clock::getNanoTime() - since) / 1'000'000);
}

bool quotesOurRequest(const IcmpEcho& echo, const Bytes& packet, bool ipv6) {
    return IcmpPacket::quotesEchoRequest(
        packet, ipv6, echo.socketKind() == IcmpEcho::SocketKind::raw, echo.identifier);
}

// Collects one blocking echo for pingAndWait.
class WaitDelegate final : public IcmpEchoDelegate {
  public:
    WaitDelegate(asio::io_context& loop, std::int32_t timeout, Bytes payload)
        : loop_(loop),
          timer_(loop),
          wait_(timeout > 0 ? timeout : kDefaultWaitMs),
          payload_(std::move(payload)) {
        arm(wait_ + kResolveAllowanceMs);
    }

    IcmpEchoHelper::Outcome outcome;

    void didStartWithAddress(IcmpEcho& echo, const Bytes& address) override {
        ipv6_ = address.size() >= sizeof(sa_family_t) &&
                reinterpret_cast<const sockaddr*>(address.data())->sa_family == AF_INET6;
        outcome.kind = echo.socketKind();
        echo.sendPingWithData(payload_);
    }
    void didSendPacket(IcmpEcho&, const Bytes&, std::uint16_t) override {
        sendTime_ = clock::getNanoTime();
        arm(wait_);
    }
    void didFailToSendPacket(IcmpEcho& echo, const Bytes&, std::uint16_t,
                             std::error_code) override {
        echo.stop();
        done(-1);
    }
    void didFailWithError(IcmpEcho& echo, std::error_code) override {
        outcome.socketUnavailable = echo.socketOpenFailed();
        done(-1);
    }
    void didReceivePingResponsePacket(IcmpEcho& echo, const Bytes&, std::uint16_t,
                                      const std::string&) override {
        echo.stop();
        done(elapsedMs(sendTime_));
    }
    void didReceiveUnexpectedPacket(IcmpEcho& echo, const Bytes& packet,
                                    const std::string&) override {
        // An error about our own request (unreachable, time exceeded) ends the wait without a
        // round trip; other hosts' ICMP traffic on a raw socket is not ours to judge.
        if (quotesOurRequest(echo, packet, ipv6_)) {
            echo.stop();
            done(-1);
        }
    }

  private:
    void arm(std::int32_t ms) {
        timer_.expires_after(std::chrono::milliseconds(ms));
        timer_.async_wait([this](const std::error_code& error) {
            if (!error) done(-1);
        });
    }
    void done(std::int64_t rtt) {
        outcome.rtt = rtt;
        timer_.cancel();
        loop_.stop();
    }

    asio::io_context& loop_;
    asio::steady_timer timer_;
    std::int32_t wait_;
    Bytes payload_;
    std::uint64_t sendTime_ = 0;
    bool ipv6_ = false;
};

}  // namespace

void IcmpEchoHelper::pingHostname(const std::string& hostName, std::int32_t timeout,
                                  std::int32_t ttl, std::int32_t packetSize, bool ignoreResolve,
                                  ResultCallback callback) {
    // Lives for the whole process, like the loop thread it owns.
    static const std::shared_ptr<IcmpEchoHelper> shared = create();
    shared->startPing(hostName, timeout, ttl, packetSize, ignoreResolve, std::move(callback));
}

std::shared_ptr<IcmpEchoHelper> IcmpEchoHelper::create() {
    std::shared_ptr<IcmpEchoHelper> helper(new IcmpEchoHelper());
    helper->thread_ = std::thread([loop = helper->loop_] { loop->run(); });
    return helper;
}

IcmpEchoHelper::IcmpEchoHelper()
    : loop_(std::make_shared<asio::io_context>()),
      work_(loop_->get_executor()),
      deadline_(*loop_) {}

IcmpEchoHelper::~IcmpEchoHelper() {
    work_.reset();
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // Released by one of our own handlers: this thread is the loop's own and
        // cannot join itself. It ends right after this handler and touches only
        // the loop it holds a reference to.
        echo_.reset();
        deadline_.cancel();
        loop_->stop();
        thread_.detach();
        return;
    }
    asio::post(*loop_, [this] {
        echo_.reset();
        deadline_.cancel();
        loop_->stop();
    });
    if (thread_.joinable()) thread_.join();
}

Bytes IcmpEchoHelper::randomNSData(std::int32_t size) {
    Bytes data(static_cast<std::size_t>(std::max(size, 0)));
    for (auto& byte : data) byte = static_cast<std::uint8_t>(rnd::random32() & 0xff);
    return data;
}

void IcmpEchoHelper::startPing(const std::string& hostName, std::int32_t timeout, std::int32_t ttl,
                               std::int32_t packetSize, bool ignoreResolve,
                               ResultCallback callback) {
    std::weak_ptr<IcmpEchoHelper> weak = weak_from_this();
    asio::post(*loop_, [weak, hostName, timeout, ttl, packetSize, ignoreResolve,
                        callback = std::move(callback)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        if (self->echo_) self->echo_->stop();
        self->callback_ = std::move(callback);
        self->sendTime_.reset();
        self->payload_ = randomNSData(packetSize);
        self->echo_ = IcmpEcho::create(*self->loop_, hostName, timeout, ttl, ignoreResolve);
        self->echo_->addressStyle = IcmpEcho::kPreferIPv4;
        self->echo_->delegate = self;
        // Without a deadline a lost reply would leave the caller waiting for ever.
        std::int32_t wait =
            (timeout > 0 ? timeout : kDefaultWaitMs) + (ignoreResolve ? 0 : kResolveAllowanceMs);
        self->deadline_.expires_after(std::chrono::milliseconds(wait));
        std::weak_ptr<IcmpEcho> forEcho = self->echo_;
        self->deadline_.async_wait([weak, forEcho](const std::error_code& error) {
            auto helper = weak.lock();
            if (error || !helper || helper->echo_ != forEcho.lock()) return;
            helper->echo_->stop();
            helper->finish(-1);
        });
        self->echo_->start();
    });
}

void IcmpEchoHelper::finish(std::int64_t result) {
    deadline_.cancel();
    auto callback = std::move(callback_);
    callback_ = nullptr;
    if (callback) callback(result);
}

void IcmpEchoHelper::didStartWithAddress(IcmpEcho& echo, const Bytes&) {
    echo.sendPingWithData(payload_);
}

void IcmpEchoHelper::didSendPacket(IcmpEcho&, const Bytes&, std::uint16_t) {
    sendTime_ = clock::getNanoTime();
}

void IcmpEchoHelper::didFailToSendPacket(IcmpEcho& echo, const Bytes&, std::uint16_t,
                                         std::error_code) {
    echo.stop();
    finish(-1);
}

void IcmpEchoHelper::didFailWithError(IcmpEcho&, std::error_code) {
    finish(-1);
}

void IcmpEchoHelper::didReceivePingResponsePacket(IcmpEcho& echo, const Bytes&, std::uint16_t,
                                                  const std::string&) {
    echo.stop();
    finish(sendTime_ ? elapsedMs(*sendTime_) : -1);
}

void IcmpEchoHelper::didReceiveUnexpectedPacket(IcmpEcho& echo, const Bytes& packet,
                                                const std::string&) {
    // A router's answer to our request (time exceeded, unreachable) is a round trip too;
    // unrelated ICMP traffic a raw socket also sees is not.
    bool ipv6 = echo.hostAddress.size() >= sizeof(sa_family_t) &&
                reinterpret_cast<const sockaddr*>(echo.hostAddress.data())->sa_family == AF_INET6;
    if (!sendTime_ || !quotesOurRequest(echo, packet, ipv6)) return;
    echo.stop();
    finish(elapsedMs(*sendTime_));
}

IcmpEchoHelper::Outcome IcmpEchoHelper::pingAndWait(const std::string& hostName,
                                                    std::int32_t timeout, std::int32_t packetSize) {
    asio::io_context loop;
    // A payload beyond what one IP datagram carries cannot be sent; keep the allocation bounded.
    auto delegate =
        std::make_shared<WaitDelegate>(loop, timeout, randomNSData(std::min(packetSize, 65536)));
    auto echo = IcmpEcho::create(loop, hostName, timeout, 0, isIPv4Literal(hostName));
    echo->dontFragment = true;
    // ICMPv6 is often filtered where IPv4 echoes pass; and the streams go over IPv4 too.
    echo->addressStyle = IcmpEcho::kPreferIPv4;
    echo->delegate = delegate;
    asio::post(loop, [echo] { echo->start(); });
    loop.run();
    echo->stop();
    delegate->outcome.address = echo->targetText;
    return delegate->outcome;
}

}  // namespace ratemark
