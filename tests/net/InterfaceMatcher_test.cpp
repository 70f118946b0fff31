/*
 * Checks that InterfaceMatcher::match turns a description into the IPv4 and IPv6 addresses and the
 * owning device found in an address list. A description can be an interface name, an alias, or a
 * numeric address, each optionally followed by a port. One table-driven test runs against a fixed
 * list, and a second runs "lo" against the live system list.
 */
#include "net/InterfaceMatcher.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

namespace ratemark {
namespace {

std::vector<LocalAddress> fixtureAddresses() {
    // Each entry gets port 0. The dereference assumes fromNumeric accepts every literal below.
    auto at = [](const char* name, const char* text) { return LocalAddress{name, *SocketAddress::fromNumeric(text, 0)}; };
    return {
        at("lo", "127.0.0.1"),       at("lo", "::1"),
        at("eth0", "fe80::1%1"),     at("eth0", "192.0.2.7"),
        at("eth0", "2001:db8::7"),   at("eth0", "192.0.2.8"),
        at("wlan0", "198.51.100.3"),
    };
}

TEST(InterfaceMatcherTest, MatchesNamesAddressesAndPorts) {
    struct Case {
        std::string description;
        std::string ipv4;  // numeric text or "" for none
        std::string ipv6;
        std::uint16_t port;
        std::string device;  // the interface that owns the addresses
    };
    // Rows with all-empty expectations must fail to match: an unknown name, port 65536 (beyond 16
    // bits), a non-numeric port, an unclosed bracket, and empty text.
    const std::vector<Case> cases = {
        {"eth0", "192.0.2.7", "2001:db8::7", 0, "eth0"},  // first IPv4; routable IPv6 over link-local
        {"eth0:8080", "192.0.2.7", "2001:db8::7", 8080, "eth0"},
        {"192.0.2.8", "192.0.2.8", "", 0, "eth0"},
        {"192.0.2.8:1234", "192.0.2.8", "", 1234, "eth0"},
        {"2001:db8::7", "", "2001:db8::7", 0, "eth0"},  // bare IPv6: its colons are not a port
        {"[2001:db8::7]:99", "", "2001:db8::7", 99, "eth0"},
        {"lo", "127.0.0.1", "::1", 0, "lo"},
        {"localhost", "127.0.0.1", "::1", 0, "lo"},
        {"loopback:5", "127.0.0.1", "::1", 5, "lo"},
        {"wlan0", "198.51.100.3", "", 0, "wlan0"},
        {"eth1", "", "", 0, ""},
        {"eth0:65536", "", "", 0, ""},
        {"eth0:x", "", "", 0, ""},
        {"[2001:db8::7", "", "", 0, ""},
        {"", "", "", 0, ""},
    };
    const auto addresses = fixtureAddresses();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        auto found = InterfaceMatcher::match(c.description, addresses);
        // A missing address compares as "", so one check covers both presence and value.
        EXPECT_EQ(found.ipv4 ? found.ipv4->numericHost() : "", c.ipv4);
        EXPECT_EQ(found.ipv6 ? found.ipv6->numericHost() : "", c.ipv6);
        EXPECT_EQ(found.device, c.device);
        // Ports are checked only on addresses that were found; the failure rows' port 0 is never
        // compared.
        if (found.ipv4) {
            EXPECT_EQ(found.ipv4->port(), c.port);
        }
        if (found.ipv6) {
            EXPECT_EQ(found.ipv6->port(), c.port);
        }
    }
}

TEST(InterfaceMatcherTest, SystemListHasLoopback) {
    // Relies on the host's loopback carrying 127.0.0.1.
    auto found = InterfaceMatcher::match("lo", InterfaceMatcher::systemAddresses());
    ASSERT_TRUE(found.ipv4);
    EXPECT_EQ(found.ipv4->numericHost(), "127.0.0.1");
}

}  // namespace
}  // namespace ratemark
