#include "platform/CFormat.h"

#include <charconv>
#include <cmath>

namespace ratemark::cfmt {

std::string d(std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;  // 24 bytes always hold an int64
    return std::string(buf, end);
}

std::string f(double value, int decimals) {
    // printf treats a negative precision as absent, i.e. six digits.
    if (decimals < 0) decimals = 6;
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // DBL_MAX has 309 integral digits; sign, point and the decimals come on top.
    std::string buf(320 + static_cast<std::size_t>(decimals), '\0');
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {};
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    return buf;
}

}  // namespace ratemark::cfmt
