/*
 * Finds the device's line in /proc/net/wireless and reads its fifth word, the noise column, as a
 * whole number of dBm.
 */
#include "host/ProcNetWirelessParser.h"

#include "host/TextUtil.h"

namespace ratemark {

std::optional<std::int32_t> ProcNetWirelessParser::noiseDbm(std::string_view textIn,
                                                            const std::string& dev) {
    if (dev.empty()) return std::nullopt;
    for (const auto& line : text::lines(textIn)) {
        auto w = text::words(line);
        // The interface word keeps its colon, so dev "wlan0" matches only "wlan0:". In "wlan0:
        // 0000 70. -40. -95." w[4] is "-95.", which gives -95.
        if (w.size() < 5 || w[0] != dev + ":") continue;
        auto noise = static_cast<std::int32_t>(text::leadingDouble(w[4]));
        if (noise == -256 || noise == 0) return std::nullopt;
        return noise;
    }
    return std::nullopt;
}

}  // namespace ratemark
