#include "service/StringDigest.h"

#include <cstddef>

#include "platform/Digest.h"

namespace ratemark {

namespace {

// Length in bytes and in UTF-16 code units of the UTF-8 sequence at `i`.
// A malformed byte counts as one unit on its own (it would become U+FFFD).
struct Step {
    std::size_t bytes;
    int units;
};

Step stepAt(const std::string& s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 0 || i + len > s.size()) return {1, 1};
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return {1, 1};
    return {len, len == 4 ? 2 : 1};
}

}  // namespace

std::string StringDigest::MD5(const std::string& text) {
    return digest::md5Hex(text);
}

std::string StringDigest::SHA256(const std::string& text) {
    return digest::sha256Hex(text);
}

std::string StringDigest::truncateStringAndAddEllipsis(const std::string& text,
                                                       std::int32_t maxLength,
                                                       const std::string& /*ellipsis*/) {
    const long long limit = maxLength < 0 ? 0 : maxLength;
    long long units = 0;
    std::size_t cut = std::string::npos;  // byte offset where the kept prefix ends
    for (std::size_t i = 0; i < text.size();) {
        Step st = stepAt(text, i);
        if (cut == std::string::npos && units + st.units > limit) cut = i;
        units += st.units;
        i += st.bytes;
    }
    if (units <= limit) return text;
    return text.substr(0, cut) + "...";
}

}  // namespace ratemark
