#pragma once

#include <asio/ip/address.hpp>
#include <string>
#include <string_view>

namespace ratemark::server {

// The unit that per-peer limits count by: an IPv4 address (also when it
// arrives mapped into IPv6), or the /64 prefix of an IPv6 address, since one
// IPv6 host usually owns a whole /64 and could otherwise dodge any limit.
inline std::string peerGroup(const asio::ip::address& address) {
    if (address.is_v6()) {
        auto v6 = address.to_v6();
        if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
        auto bytes = v6.to_bytes();
        for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
        return asio::ip::address_v6(bytes).to_string() + "/64";
    }
    return address.to_string();
}

inline std::string peerGroup(std::string_view text) {
    asio::error_code ec;
    auto address = asio::ip::make_address(std::string(text), ec);
    return ec ? std::string(text) : peerGroup(address);
}

}  // namespace ratemark::server
