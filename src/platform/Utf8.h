#pragma once

#include <cstddef>
#include <string_view>

namespace ratemark::utf8 {

// What nextCodePoint gives for bytes that are not UTF-8.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at `i` in `s` (i < s.size()), and `i` moved past it; for a
// malformed sequence (overlong forms, surrogates and values past U+10FFFF
// included) kInvalid, with one byte consumed.
char32_t nextCodePoint(std::string_view s, std::size_t& i);

// True when the text holds valid UTF-8.
bool isValid(std::string_view s);

}  // namespace ratemark::utf8
