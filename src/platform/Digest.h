#pragma once

#include <string>
#include <string_view>

namespace ratemark::digest {

// Lowercase hexadecimal digests of the bytes of `text`.
std::string md5Hex(std::string_view text);
std::string sha256Hex(std::string_view text);

}  // namespace ratemark::digest
