#pragma once

#include <cstdint>
#include <string>

namespace ratemark {

// Digest and truncation helpers on texts (UTF-8 std::string).
class StringDigest {
  public:
    StringDigest() = delete;

    // MD5 of the text's bytes, 32 lowercase hexadecimal digits.
    static std::string MD5(const std::string& text);
    // SHA-256 of the text's bytes, 64 lowercase hexadecimal digits.
    static std::string SHA256(const std::string& text);

    // The text itself when it is at most `maxLength` UTF-16 code units long;
    // otherwise its first `maxLength` code units followed by "..." (always "...",
    // whatever `ellipsis` says: stored logs and reports expect exactly that).
    // A character is never cut in half: a pair that would straddle the limit is
    // left out whole. A negative maximum counts as 0.
    static std::string truncateStringAndAddEllipsis(const std::string& text, std::int32_t maxLength,
                                                    const std::string& ellipsis);
};

}  // namespace ratemark
