// A datagram read from an ICMP socket: echo replies of either family, with and
// without the IPv4 header, and the error messages that quote our requests.
// The first three bytes choose the identifier and the sequence state.
#include <cstdint>
#include <span>

#include "probes/IcmpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint16_t identifier = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const bool wrapped = (data[2] & 1) != 0;
    const std::uint16_t next = static_cast<std::uint16_t>(data[2] >> 1);
    const std::span<const std::uint8_t> packet(data + 3, size - 3);
    using ratemark::IcmpPacket;
    for (bool withIpHeader : {true, false}) {
        if (auto reply = IcmpPacket::validateReplyV4(packet, withIpHeader, identifier, next, wrapped))
            (void)packet.subspan(reply->icmpOffset);
        (void)IcmpPacket::quotesEchoRequest(packet, false, withIpHeader, identifier);
    }
    (void)IcmpPacket::validateReplyV6(packet, identifier, next, wrapped);
    (void)IcmpPacket::quotesEchoRequest(packet, true, false, identifier);
    return 0;
}
