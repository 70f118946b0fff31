#pragma once

#include <cstdint>
#include <optional>

namespace ratemark {

// The bytes of a TCP connection's stream its peer has acknowledged
// (TCP_INFO), or none when the descriptor is no TCP socket or the kernel is
// too old to report the figure (before Linux 4.1).
std::optional<std::uint64_t> tcpBytesAcked(int fd);

}  // namespace ratemark
