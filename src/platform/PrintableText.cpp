/*
 * Rebuilds the text one code point at a time. Line breaks and tabs become spaces or stay, while
 * invalid sequences and hidden controls become kReplacement.
 */
#include "platform/PrintableText.h"

#include "platform/Utf8.h"

namespace ratemark {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||  // C0, DEL, C1
           (c >= 0x202A && c <= 0x202E) ||         // embeddings and overrides
           (c >= 0x2066 && c <= 0x2069) ||         // isolates
           c == 0x200E || c == 0x200F || c == 0x061C;  // direction marks
}

}  // namespace

std::string printableText(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = utf8::nextCodePoint(text, i);
        if (c == '\n' && keepLineBreaks) {
            out += '\n';
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
        } else if (c == utf8::kInvalid || hidden(c)) {
            out += kReplacement;
        } else {
            // Copies the bytes nextCodePoint consumed, from start to i, unchanged.
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace ratemark
