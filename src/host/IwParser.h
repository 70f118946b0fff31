#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ratemark {

// The current Wi-Fi link as `iw dev IF link` prints it.
struct WifiLink {
    bool connected = false;  // "Connected to …" was printed
    std::string txRate;      // transmit rate number as printed, e.g. "866.7"; "" when absent
    std::string txUnit;      // its unit word, e.g. "MBit/s"
    std::string txFlags;     // the rest of the line: "VHT-MCS 9 80MHz short GI …"
    std::optional<std::int32_t> signalDbm;  // "signal:" in dBm
    std::int32_t freqMHz = 0;               // "freq:" in MHz; 0 when absent
};

// Parses the two `iw` outputs the Wi-Fi figures come from.
class IwParser {
  public:
    IwParser() = delete;

    static WifiLink parseLink(std::string_view text);
    // Channel number of the "channel N (…)" line of `iw dev IF info`; -1 when absent.
    static std::int32_t parseChannel(std::string_view text);
    // Radio mode code: 5 VHT (ac), 4 HT (n), 1 legacy 5 GHz (a), 3 legacy 2.4 GHz (g),
    // 6 for HE/EHT (newer than any named standard), 0 when unknown.
    static std::int32_t phyMode(const WifiLink& link);
    // Transmit rate in bit/s: the number times 10^9 when the unit is exactly "Gbps",
    // else times 10^6; 0 when no rate was printed.
    static std::int64_t txBitsPerSecond(const WifiLink& link);
};

}  // namespace ratemark
