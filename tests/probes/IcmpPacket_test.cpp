/*
 * Tests the ICMP packet helpers against hand-built byte sequences: the checksum, echo requests for
 * IPv4 and IPv6, the default payload text, the sequence-number window, reply validation and the
 * recognition of error messages that quote one of our requests. Test packets are made from
 * buildEchoRequest and then patched byte by byte, so each test also relies on the request layout
 * checked in BuildsEchoRequestsInNetworkOrder. replyV4 turns a request into a reply and recomputes
 * its checksum, optionally adding an IPv4 header in front, so one helper covers both raw and
 * datagram socket reads.
 */
#include "probes/IcmpPacket.h"

#include <gtest/gtest.h>

#include <string>

namespace ratemark {
namespace {

// Narrows each int to a byte, so packets can be written in the tests as plain integer lists.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(IcmpPacket, ChecksumMatchesRfc1071Example) {
    // RFC 1071 section 3: the one's complement sum of these words is 0xddf2.
    EXPECT_EQ(IcmpPacket::internetChecksum(bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7})), 0x220d);
    // An odd byte counts as the high byte of a zero-padded word.
    EXPECT_EQ(IcmpPacket::internetChecksum(bytes({0x01})), 0xfeff);
    // With no words the sum is zero, and its one's complement is 0xffff.
    EXPECT_EQ(IcmpPacket::internetChecksum({}), 0xffff);
}

TEST(IcmpPacket, BuildsEchoRequestsInNetworkOrder) {
    // Worked example: the words 0x0800 (type 8, code 0), 0x0001 and 0x0001 sum to 0x0802, whose
    // complement 0xf7fd fills bytes 2 and 3.
    EXPECT_EQ(IcmpPacket::buildEchoRequest(false, 0x0001, 0x0001, {}),
              bytes({0x08, 0x00, 0xf7, 0xfd, 0x00, 0x01, 0x00, 0x01}));
    // ICMPv6 leaves the checksum to the kernel.
    EXPECT_EQ(IcmpPacket::buildEchoRequest(true, 0xbeef, 0x0203, bytes({0xaa})),
              bytes({0x80, 0x00, 0x00, 0x00, 0xbe, 0xef, 0x02, 0x03, 0xaa}));
    // With a payload the stored checksum makes the whole message sum to zero.
    auto payload = IcmpPacket::defaultPayload(7);
    // The payload is 56 bytes: a 28-character right-aligned number plus the 28-character text "
    // echo payload of the client.".
    auto request = IcmpPacket::buildEchoRequest(false, 0x4242, 7, payload);
    ASSERT_EQ(request.size(), 8u + 56u);
    // Summing a message that already holds its own checksum gives zero, which is how a receiver
    // checks it.
    EXPECT_EQ(IcmpPacket::internetChecksum(request), 0);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), request.begin() + 8));
}

TEST(IcmpPacket, DefaultPayloadCountsDownBySequence) {
    // The number is 99 minus the sequence modulo 100: 150 gives 49, and 65535 (35 modulo 100)
    // gives 64.
    for (auto [sequence, number] : {std::pair{0, "99"}, {1, "98"}, {150, "49"}, {65535, "64"}}) {
        auto payload = IcmpPacket::defaultPayload(static_cast<std::uint16_t>(sequence));
        std::string text(payload.begin(), payload.end());
        // Right-aligns the number in 28 characters, so "99" gets 26 leading spaces.
        std::string want = std::string(28 - std::string(number).size(), ' ') + number + " echo payload of the client.";
        EXPECT_EQ(text, want) << sequence;
    }
}

TEST(IcmpPacket, SequenceNumbersBeforeAndAfterWrap) {
    struct Case {
        int sequence, next;
        bool wrapped, valid;
    };
    // Without a wrap, only sequences below next are valid. With a wrap, the cases expect a
    // backward distance from next of 0 to 119 to pass: 65534 to 3 is 5 and 1 to 120 is 119, while
    // 0 to 120 (120), 65000 to 10 (546) and 11 to 10 (65535) fail.
    for (auto c : {Case{4, 5, false, true}, Case{5, 5, false, false}, Case{0, 0, false, false},
                   Case{65534, 3, true, true},   // sent just before the wrap
                   Case{3, 3, true, true},       // distance 0 is inside the window
                   Case{65000, 10, true, false},  // too far behind
                   Case{11, 10, true, false},     // ahead of the counter
                   Case{0, 120, true, false}, Case{1, 120, true, true}}) {
        EXPECT_EQ(IcmpPacket::isValidSequenceNumber(static_cast<std::uint16_t>(c.sequence),
                                                    static_cast<std::uint16_t>(c.next), c.wrapped),
                  c.valid)
            << c.sequence << " next " << c.next << " wrapped " << c.wrapped;
    }
}

// An IPv4 echo reply as a raw socket sees it (with an IP header of `ihl` words) or as a
// datagram socket does (ihl 0: no header).
Bytes replyV4(int ihl, int type, std::uint16_t id, std::uint16_t sequence, bool corrupt = false, int protocol = 1) {
    // With ihl 0 the ICMP message is returned bare, as a datagram socket delivers it.
    Bytes packet;
    // Builds a zeroed header of ihl words: version 4 in the high nibble of byte 0, ihl in the low
    // one, and the protocol at byte 9. For example, ihl 6 gives 24 bytes starting with 0x46.
    if (ihl > 0) {
        packet.assign(static_cast<std::size_t>(ihl) * 4, 0);
        packet[0] = static_cast<std::uint8_t>(0x40 | ihl);
        packet[9] = static_cast<std::uint8_t>(protocol);
    }
    auto icmp = IcmpPacket::buildEchoRequest(false, id, sequence, IcmpPacket::defaultPayload(sequence));
    // Turn the request into a reply of `type`, fixing the checksum the way the peer would.
    icmp[0] = static_cast<std::uint8_t>(type);
    // The checksum covers its own field, so it must be zero while summing; the request's checksum
    // became stale once the type changed.
    icmp[2] = icmp[3] = 0;
    std::uint16_t sum = IcmpPacket::internetChecksum(icmp);
    icmp[2] = static_cast<std::uint8_t>(sum >> 8);
    // corrupt flips the lowest checksum bit, so the message no longer sums to zero.
    icmp[3] = static_cast<std::uint8_t>((sum & 0xff) ^ (corrupt ? 1 : 0));
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

TEST(IcmpPacket, ValidatesIPv4Replies) {
    constexpr std::uint16_t id = 0x1234;
    struct Case {
        const char* name;
        Bytes packet;
        bool withHeader;
        std::optional<std::size_t> offset;
    };
    // 27 bytes is the 20-byte header plus 7, one byte short of the 8-byte ICMP header; the
    // datagram copy is cut to 7 for the same reason.
    Bytes shortRaw = replyV4(5, 0, id, 1);
    shortRaw.resize(27);
    Bytes shortDgram = replyV4(0, 0, id, 1);
    shortDgram.resize(7);
    // The expected offset is where the ICMP message starts: 20 for ihl 5, 24 for ihl 6 and 0
    // without a header. Read as raw, a bare message starts with type byte 0 instead of a 0x4N
    // header byte, and it is rejected.
    Case cases[] = {
        {"raw socket", replyV4(5, 0, id, 1), true, 20},
        {"header with options", replyV4(6, 0, id, 1), true, 24},
        {"datagram socket", replyV4(0, 0, id, 1), false, 0},
        {"echo request", replyV4(5, 8, id, 1), true, std::nullopt},
        {"wrong identifier", replyV4(5, 0, id + 1, 1), true, std::nullopt},
        {"bad checksum", replyV4(5, 0, id, 1, true), true, std::nullopt},
        {"bad checksum, datagram", replyV4(0, 0, id, 1, true), false, std::nullopt},
        {"not ICMP", replyV4(5, 0, id, 1, false, 17), true, std::nullopt},
        {"short raw", shortRaw, true, std::nullopt},
        {"short datagram", shortDgram, false, std::nullopt},
        {"sequence not sent yet", replyV4(5, 0, id, 2), true, std::nullopt},
        {"datagram read as raw", replyV4(0, 0, id, 1), true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Next sequence 2 with no wrap means only sequence 1 (or 0) counts as sent, so a reply
        // with sequence 2 is rejected.
        auto reply = IcmpPacket::validateReplyV4(c.packet, c.withHeader, id, 2, false);
        ASSERT_EQ(reply.has_value(), c.offset.has_value()) << c.name;
        if (reply) {
            EXPECT_EQ(reply->icmpOffset, *c.offset) << c.name;
            EXPECT_EQ(reply->sequenceNumber, 1) << c.name;
        }
    }
}

TEST(IcmpPacket, ValidatesIPv6Replies) {
    constexpr std::uint16_t id = 0xabcd;
    auto reply = [](int type, std::uint16_t ident, std::uint16_t sequence) {
        auto packet = IcmpPacket::buildEchoRequest(true, ident, sequence, bytes({1, 2, 3}));
        packet[0] = static_cast<std::uint8_t>(type);
        return packet;
    };
    // The checksum bytes stay zero after the type is patched, and the reply is still accepted.
    // Sequence 65533 against next 2 with a wrap is a distance of 5.
    auto ok = IcmpPacket::validateReplyV6(reply(129, id, 65533), id, 2, true);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->sequenceNumber, 65533);
    EXPECT_FALSE(IcmpPacket::validateReplyV6(reply(128, id, 0), id, 2, false));
    EXPECT_FALSE(IcmpPacket::validateReplyV6(reply(129, id + 1, 0), id, 2, false));
    // Without a wrap, sequence 2 is not below next 2.
    EXPECT_FALSE(IcmpPacket::validateReplyV6(reply(129, id, 2), id, 2, false));
    // Seven bytes cannot hold the 8-byte echo header, even though the identifier bytes match.
    EXPECT_FALSE(IcmpPacket::validateReplyV6(bytes({129, 0, 0, 0, 0xab, 0xcd, 0}), id, 2, false));
}

TEST(IcmpPacket, RecognisesErrorsQuotingOurRequest) {
    constexpr std::uint16_t id = 0x0102;
    // Time exceeded (11) carrying the original IPv4 header and the first 8 bytes of our request.
    auto timeExceeded = [](int type, std::uint16_t quotedId, int quotedType) {
        // Layout: an 8-byte error header, a 20-byte quoted IPv4 header with protocol 1, then the
        // first 8 bytes of the request (type, code, checksum, identifier, sequence).
        Bytes packet = bytes({type, 0, 0, 0, 0, 0, 0, 0});
        Bytes inner(20, 0);
        inner[0] = 0x45;
        inner[9] = 1;
        packet.insert(packet.end(), inner.begin(), inner.end());
        auto request = IcmpPacket::buildEchoRequest(false, quotedId, 5, {});
        request[0] = static_cast<std::uint8_t>(quotedType);
        packet.insert(packet.end(), request.begin(), request.end());
        return packet;
    };
    EXPECT_TRUE(IcmpPacket::quotesEchoRequest(timeExceeded(11, id, 8), false, false, id));
    // Type 3 is accepted like 11, while type 0 (an echo reply) is not an error and is rejected
    // below. A quoted type other than 8 is rejected as well.
    EXPECT_TRUE(IcmpPacket::quotesEchoRequest(timeExceeded(3, id, 8), false, false, id));
    EXPECT_FALSE(IcmpPacket::quotesEchoRequest(timeExceeded(11, id + 1, 8), false, false, id));
    EXPECT_FALSE(IcmpPacket::quotesEchoRequest(timeExceeded(0, id, 8), false, false, id));
    EXPECT_FALSE(IcmpPacket::quotesEchoRequest(timeExceeded(11, id, 0), false, false, id));
    // The same behind an outer IPv4 header, as a raw socket delivers it.
    Bytes outer(20, 0);
    outer[0] = 0x45;
    outer[9] = 1;
    auto withHeader = timeExceeded(11, id, 8);
    withHeader.insert(withHeader.begin(), outer.begin(), outer.end());
    // The third argument tells quotesEchoRequest to skip the outer IPv4 header first.
    EXPECT_TRUE(IcmpPacket::quotesEchoRequest(withHeader, false, true, id));
    auto truncated = withHeader;
    // Dropping 3 bytes removes the quoted request's last three bytes, including the low identifier
    // byte, so the identifier can no longer be matched.
    truncated.resize(withHeader.size() - 3);
    EXPECT_FALSE(IcmpPacket::quotesEchoRequest(truncated, false, true, id));

    // ICMPv6 time exceeded (3) with the quoted IPv6 header (next header 58).
    Bytes v6 = bytes({3, 0, 0, 0, 0, 0, 0, 0});
    // A 40-byte IPv6 header with version 6 in the top nibble of byte 0 and next header 58 (ICMPv6)
    // at byte 6.
    Bytes header(40, 0);
    header[0] = 0x60;
    header[6] = 58;
    v6.insert(v6.end(), header.begin(), header.end());
    auto request6 = IcmpPacket::buildEchoRequest(true, id, 1, {});
    v6.insert(v6.end(), request6.begin(), request6.end());
    EXPECT_TRUE(IcmpPacket::quotesEchoRequest(v6, true, false, id));
    EXPECT_FALSE(IcmpPacket::quotesEchoRequest(v6, true, false, id + 1));
}

}  // namespace
}  // namespace ratemark
