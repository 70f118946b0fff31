/*
 * Builds ICMP and ICMPv6 echo requests and checks received datagrams against the identifier and
 * sequence counter of the echo that sent them. Two big-endian 16-bit helpers read and write header
 * fields, and internetChecksum serves both request building and IPv4 reply checking.
 * validateReplyV4 finds the ICMP header, skipping an IPv4 header when one is present, verifies the
 * checksum and then shares checkEchoReply with validateReplyV6. quotesEchoRequest recognises error
 * messages that carry a copy of one of our requests.
 */
#include "probes/IcmpPacket.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace ratemark {

namespace {

// No bounds check: callers must first make sure that offset + 1 lies inside data.
std::uint16_t readBE16(std::span<const std::uint8_t> data, std::size_t offset) {
    return static_cast<std::uint16_t>((data[offset] << 8) | data[offset + 1]);
}

void writeBE16(Bytes& data, std::size_t offset, std::uint16_t value) {
    data[offset] = static_cast<std::uint8_t>(value >> 8);
    data[offset + 1] = static_cast<std::uint8_t>(value & 0xff);
}

// Checks type, code, identifier and sequence of an echo reply that starts at `icmp`.
std::optional<IcmpPacket::Reply> checkEchoReply(std::span<const std::uint8_t> icmp,
                                                std::size_t offset, std::uint8_t replyType,
                                                std::uint16_t identifier, std::uint16_t next,
                                                bool wrapped) {
    // Reads bytes 0 to 7, so both callers first check that at least kHeaderSize bytes are present.
    if (icmp[0] != replyType || icmp[1] != 0) return std::nullopt;
    if (readBE16(icmp, 4) != identifier) return std::nullopt;
    std::uint16_t sequence = readBE16(icmp, 6);
    if (!IcmpPacket::isValidSequenceNumber(sequence, next, wrapped)) return std::nullopt;
    return IcmpPacket::Reply{offset, sequence};
}

}  // namespace

// Adds 16-bit words into a 32-bit sum and folds the carries back in. For example, bytes ff ff 00
// 01 sum to 0x10000, which folds to 0x0001, so the result is 0xfffe.
std::uint16_t IcmpPacket::internetChecksum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2)
        sum += static_cast<std::uint32_t>((data[i] << 8) | data[i + 1]);
    // An odd last byte is padded with a zero byte (RFC 1071 4.1).
    if (i < data.size()) sum += static_cast<std::uint32_t>(data[i] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

Bytes IcmpPacket::defaultPayload(std::uint16_t sequenceNumber) {
    static constexpr std::string_view kText = " echo payload of the client.";
    static_assert(kText.size() == 28);
    char number[32];
    // The width of 28 plus the 28-byte text gives the 56 bytes. The number is always 0 to 99, so
    // it never overflows the field. For example, sequence 123 gives 123 % 100 = 23, and 99 - 23 =
    // 76.
    std::snprintf(number, sizeof number, "%28d", 99 - static_cast<int>(sequenceNumber % 100));
    std::string text(number);
    text += kText;
    return Bytes(text.begin(), text.end());
}

Bytes IcmpPacket::buildEchoRequest(bool ipv6, std::uint16_t identifier,
                                   std::uint16_t sequenceNumber,
                                   std::span<const std::uint8_t> payload) {
    // The header starts zero-filled, so the checksum field is still 0 when the checksum is
    // computed over the finished packet.
    Bytes packet(kHeaderSize, 0);
    packet.reserve(kHeaderSize + payload.size());
    packet[0] = ipv6 ? kEchoRequestV6 : kEchoRequestV4;
    packet[1] = 0;
    writeBE16(packet, 4, identifier);
    writeBE16(packet, 6, sequenceNumber);
    packet.insert(packet.end(), payload.begin(), payload.end());
    if (!ipv6) writeBE16(packet, 2, internetChecksum(packet));
    return packet;
}

bool IcmpPacket::isValidSequenceNumber(std::uint16_t sequenceNumber,
                                       std::uint16_t nextSequenceNumber, bool hasWrapped) {
    // Before the counter wraps, next = 5 accepts 0 to 4. After a wrap, next = 3 accepts 65530,
    // because (3 - 65530) mod 65536 = 9, which is below the window.
    if (!hasWrapped) return sequenceNumber < nextSequenceNumber;
    return static_cast<std::uint16_t>(nextSequenceNumber - sequenceNumber) < kWrappedWindow;
}

std::optional<IcmpPacket::Reply> IcmpPacket::validateReplyV4(std::span<const std::uint8_t> packet,
                                                             bool withIpHeader,
                                                             std::uint16_t identifier,
                                                             std::uint16_t nextSequenceNumber,
                                                             bool hasWrapped) {
    std::size_t offset = 0;
    if (withIpHeader) {
        // A raw datagram needs at least 20 + 8 bytes. Protocol 1 is ICMP, and the low nibble
        // counts 32-bit words, so 0x45 gives a 20-byte header.
        if (packet.size() < 20 + kHeaderSize) return std::nullopt;
        if ((packet[0] >> 4) != 4 || packet[9] != 1) return std::nullopt;
        offset = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
        if (offset < 20 || packet.size() < offset + kHeaderSize) return std::nullopt;
    } else if (packet.size() < kHeaderSize) {
        return std::nullopt;
    }
    auto icmp = packet.subspan(offset);
    // The checksum is recomputed over a copy whose checksum field is zeroed, then compared with
    // the stored value.
    Bytes zeroed(icmp.begin(), icmp.end());
    zeroed[2] = zeroed[3] = 0;
    if (internetChecksum(zeroed) != readBE16(icmp, 2)) return std::nullopt;
    return checkEchoReply(icmp, offset, kEchoReplyV4, identifier, nextSequenceNumber, hasWrapped);
}

bool IcmpPacket::quotesEchoRequest(std::span<const std::uint8_t> packet, bool ipv6,
                                   bool withIpHeader, std::uint16_t identifier) {
    if (ipv6) {
        // ICMPv6 error, the quoted IPv6 header (40 bytes), then the quoted echo request.
        if (packet.size() < kHeaderSize + 40 + kHeaderSize) return false;
        // Types 1 to 4 are the ICMPv6 error messages. Byte 6 of the quoted IPv6 header is its next
        // header, and 58 means ICMPv6.
        if (packet[0] < 1 || packet[0] > 4) return false;
        auto inner = packet.subspan(kHeaderSize);
        if ((inner[0] >> 4) != 6 || inner[6] != 58) return false;
        auto quoted = inner.subspan(40);
        return quoted[0] == kEchoRequestV6 && readBE16(quoted, 4) == identifier;
    }
    std::size_t offset = 0;
    if (withIpHeader) {
        if (packet.size() < 20 || (packet[0] >> 4) != 4) return false;
        offset = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    }
    // At least an 8-byte ICMP header plus a 20-byte quoted IPv4 header must follow any outer IPv4
    // header.
    if (offset < (withIpHeader ? 20u : 0u) || packet.size() < offset + kHeaderSize + 20)
        return false;
    auto icmp = packet.subspan(offset);
    std::uint8_t type = icmp[0];
    // Accepts destination unreachable, source quench, redirect, time exceeded and parameter
    // problem.
    if (type != 3 && type != 4 && type != 5 && type != 11 && type != 12) return false;
    auto inner = icmp.subspan(kHeaderSize);
    // The quoted datagram must itself be IPv4 carrying ICMP, the same test that is applied to the
    // outer header.
    if ((inner[0] >> 4) != 4 || inner[9] != 1) return false;
    std::size_t innerLength = static_cast<std::size_t>(inner[0] & 0x0f) * 4;
    // RFC 792 quotes the first 8 bytes of the original datagram's data: type to sequence.
    if (innerLength < 20 || inner.size() < innerLength + kHeaderSize) return false;
    auto quoted = inner.subspan(innerLength);
    return quoted[0] == kEchoRequestV4 && readBE16(quoted, 4) == identifier;
}

std::optional<IcmpPacket::Reply> IcmpPacket::validateReplyV6(std::span<const std::uint8_t> packet,
                                                             std::uint16_t identifier,
                                                             std::uint16_t nextSequenceNumber,
                                                             bool hasWrapped) {
    // Only the length is checked here. The checksum itself is not verified.
    if (packet.size() < kHeaderSize) return std::nullopt;
    return checkEchoReply(packet, 0, kEchoReplyV6, identifier, nextSequenceNumber, hasWrapped);
}

}  // namespace ratemark
