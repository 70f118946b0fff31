#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ratemark {

using Bytes = std::vector<std::uint8_t>;

// Echo request building and reply validation for ICMP (RFC 792) and ICMPv6 (RFC 4443).
// Pure functions: the socket client and the tests share them.
class IcmpPacket {
  public:
    IcmpPacket() = delete;

    static constexpr std::uint8_t kEchoRequestV4 = 8;
    static constexpr std::uint8_t kEchoReplyV4 = 0;
    static constexpr std::uint8_t kEchoRequestV6 = 128;
    static constexpr std::uint8_t kEchoReplyV6 = 129;
    static constexpr std::size_t kHeaderSize = 8;
    // A wrapped counter accepts replies this far behind it.
    static constexpr std::uint16_t kWrappedWindow = 120;

    // RFC 1071 Internet checksum, already in network byte order when stored as two bytes
    // high byte first (the returned value is the big-endian 16-bit word).
    static std::uint16_t internetChecksum(std::span<const std::uint8_t> data);

    // 56 ASCII bytes: 99 - (sequence mod 100) right-aligned in 28 characters, then a fixed text.
    static Bytes defaultPayload(std::uint16_t sequenceNumber);

    // type, code 0, checksum (IPv4 only; ICMPv6 leaves it to the kernel), identifier,
    // sequence, payload; all in network byte order.
    static Bytes buildEchoRequest(bool ipv6, std::uint16_t identifier, std::uint16_t sequenceNumber,
                                  std::span<const std::uint8_t> payload);

    // Sequence numbers already sent: below the counter before it wrapped, else within
    // kWrappedWindow behind it (modulo 2^16).
    static bool isValidSequenceNumber(std::uint16_t sequenceNumber,
                                      std::uint16_t nextSequenceNumber, bool hasWrapped);

    // A validated echo reply.
    struct Reply {
        std::size_t icmpOffset = 0;        // where the ICMP message starts (after an IPv4 header)
        std::uint16_t sequenceNumber = 0;  // the reply's sequence number
    };

    // IPv4 echo reply. `withIpHeader` is true for raw sockets (the datagram starts with the
    // IP header) and false for ICMP datagram sockets, where the kernel strips it.
    static std::optional<Reply> validateReplyV4(std::span<const std::uint8_t> packet,
                                                bool withIpHeader, std::uint16_t identifier,
                                                std::uint16_t nextSequenceNumber, bool hasWrapped);
    // An ICMP error message (unreachable, time exceeded, ...) quoting our echo request with
    // `identifier`: what a router on the path answers to a request whose hop limit ran out.
    static bool quotesEchoRequest(std::span<const std::uint8_t> packet, bool ipv6,
                                  bool withIpHeader, std::uint16_t identifier);
    // ICMPv6 echo reply (never carries the IPv6 header; the kernel checks the checksum).
    static std::optional<Reply> validateReplyV6(std::span<const std::uint8_t> packet,
                                                std::uint16_t identifier,
                                                std::uint16_t nextSequenceNumber, bool hasWrapped);
};

}  // namespace ratemark
