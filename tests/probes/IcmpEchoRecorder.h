#pragma once

// A delegate that writes down every IcmpEcho callback, for the echo client's tests.

#include <asio/io_context.hpp>

#include <string>
#include <system_error>
#include <vector>

#include "probes/IcmpEcho.h"

namespace ratemark::testing {

class IcmpEchoRecorder final : public IcmpEchoDelegate {
public:
    explicit IcmpEchoRecorder(asio::io_context& loop) : loop_(loop) {}

    std::vector<std::string> events;   // "start", "sent 0", "reply 0 127.0.0.1", "fail", ...
    std::error_code error;             // last failure
    bool sendOnStart = false;          // send the default payload as soon as the echo started

    void didStartWithAddress(IcmpEcho& echo, const Bytes&) override {
        events.push_back("start");
        if (sendOnStart) echo.sendPingWithData();
    }
    void didFailWithError(IcmpEcho&, std::error_code e) override {
        events.push_back("fail");
        error = e;
        loop_.stop();
    }
    void didSendPacket(IcmpEcho&, const Bytes&, std::uint16_t sequence) override {
        events.push_back("sent " + std::to_string(sequence));
    }
    void didFailToSendPacket(IcmpEcho&, const Bytes&, std::uint16_t sequence, std::error_code e) override {
        events.push_back("send failed " + std::to_string(sequence));
        error = e;
        loop_.stop();
    }
    void didReceivePingResponsePacket(IcmpEcho&, const Bytes& packet, std::uint16_t sequence,
                                      const std::string& address) override {
        events.push_back("reply " + std::to_string(sequence) + " " + address + " " + std::to_string(packet.size()));
        loop_.stop();
    }
    void didReceiveUnexpectedPacket(IcmpEcho&, const Bytes&, const std::string&) override {
        // A raw socket also sees other ICMP traffic (on loopback: our own request).
        ++unexpected;
    }
    int unexpected = 0;

private:
    asio::io_context& loop_;
};

}  // namespace ratemark::testing
