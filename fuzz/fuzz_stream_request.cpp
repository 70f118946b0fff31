// The first line a client sends to a stream test port.
#include <cstdint>
#include <string_view>

#include "StreamConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)ratemark::server::StreamConnection::classify(line);
    return 0;
}
