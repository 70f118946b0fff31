/*
 * Takes Wi-Fi figures from `iw` text. parseLink reads the link output line by line into a
 * WifiLink, and phyMode and txBitsPerSecond work out the mode code and the bit rate from that
 * result; parseChannel reads the channel from the separate info output. Lines it does not
 * recognise are ignored.
 */
#include "host/IwParser.h"

#include <cctype>

#include "host/TextUtil.h"

namespace ratemark {

WifiLink IwParser::parseLink(std::string_view textIn) {
    WifiLink link;
    for (const auto& raw : text::lines(textIn)) {
        const std::string line = text::trim(raw);
        if (text::startsWith(line, "Connected to")) {
            link.connected = true;
        } else if (text::startsWith(line, "tx bitrate:")) {
            // After the 11-character label the words are rate, unit and flags: "866.7 MBit/s
            // VHT-MCS 9" gives rate "866.7", unit "MBit/s" and flags "VHT-MCS 9".
            auto w = text::words(line.substr(11));
            if (!w.empty()) link.txRate = w[0];
            if (w.size() > 1) link.txUnit = w[1];
            std::string flags;
            for (std::size_t i = 2; i < w.size(); ++i) flags += (flags.empty() ? "" : " ") + w[i];
            link.txFlags = flags;
        } else if (text::startsWith(line, "signal:")) {
            auto w = text::words(line.substr(7));
            // The value is taken only when it starts with a digit or '-', so a non-numeric signal
            // leaves signalDbm empty.
            if (!w.empty() && (std::isdigit(static_cast<unsigned char>(w[0][0])) || w[0][0] == '-'))
                link.signalDbm = static_cast<std::int32_t>(text::leadingInt(w[0]));
        } else if (text::startsWith(line, "freq:")) {
            // A fractional frequency such as "2412.0" is cut down to 2412.
            link.freqMHz = static_cast<std::int32_t>(text::leadingDouble(line.substr(5)));
        }
    }
    return link;
}

std::int32_t IwParser::parseChannel(std::string_view textIn) {
    for (const auto& raw : text::lines(textIn)) {
        const std::string line = text::trim(raw);
        if (text::startsWith(line, "channel ")) {
            auto w = text::words(line);
            if (w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1][0])))
                return static_cast<std::int32_t>(text::leadingInt(w[1]));
        }
    }
    return -1;
}

std::int32_t IwParser::phyMode(const WifiLink& link) {
    // Returns 0 when neither the connected marker nor a rate was seen.
    if (!link.connected && link.txRate.empty()) return 0;
    const std::string& f = link.txFlags;
    // The newest flags are tested first, because "VHT-MCS" and "HE-MCS" also contain "MCS".
    if (text::contains(f, "HE-MCS") || text::contains(f, "EHT-MCS")) return 6;
    if (text::contains(f, "VHT")) return 5;
    if (text::contains(f, "MCS")) return 4;
    // Without MCS flags the band decides the code: 5180 MHz gives 1, 2412 MHz gives 3, and any
    // other frequency gives 0.
    if (link.freqMHz >= 4900) return 1;
    if (link.freqMHz >= 2400 && link.freqMHz < 2500) return 3;
    return 0;
}

std::int64_t IwParser::txBitsPerSecond(const WifiLink& link) {
    if (link.txRate.empty()) return 0;
    // For "MBit/s" the multiplier is 10^6, so "866.7" becomes 866700000.
    const double multiplier = link.txUnit == "Gbps" ? 1e9 : 1e6;
    return static_cast<std::int64_t>(text::leadingDouble(link.txRate) * multiplier);
}

}  // namespace ratemark
