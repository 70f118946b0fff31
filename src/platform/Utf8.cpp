/*
 * Decodes UTF-8 one code point at a time and checks whole strings with it. nextCodePoint reads the
 * lead byte, collects 1 to 3 continuation bytes, and then rejects overlong, surrogate and
 * out-of-range results. isValid loops over the text until the first kInvalid.
 */
#include "platform/Utf8.h"

namespace ratemark::utf8 {

char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i++]);
    // ASCII needs no continuation bytes. `i` has already moved past the lead byte.
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return kInvalid;
    }
    // A sequence cut off by the end of `s` is invalid. `i` stays just past the lead byte.
    if (i + static_cast<std::size_t>(extra) > s.size()) return kInvalid;
    for (int k = 0; k < extra; ++k) {
        const auto cont = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cont & 0xC0) != 0x80) return kInvalid;
        cp = (cp << 6) | (cont & 0x3F);
    }
    // kMinimum[extra] is the smallest value that really needs that many bytes. For example, C0 80
    // decodes to 0, which is below 0x80, so it is rejected as overlong.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    // Only a sequence that passed every check consumes its continuation bytes.
    i += static_cast<std::size_t>(extra);
    return cp;
}

bool isValid(std::string_view s) {
    // `i` only moves forward through nextCodePoint, and each call consumes at least one byte, so
    // the loop always ends.
    for (std::size_t i = 0; i < s.size();) {
        if (nextCodePoint(s, i) == kInvalid) return false;
    }
    return true;
}

}  // namespace ratemark::utf8
