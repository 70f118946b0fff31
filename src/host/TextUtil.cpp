/*
 * Text helpers for the host parsers: splitting into lines and words, trimming, case folding,
 * substring removal, lenient leading-number parsing and a host-name check. The number readers
 * never throw and return 0 when no number starts the text.
 */
#include "host/TextUtil.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace ratemark::text {
namespace {

// The six C-locale whitespace characters, tested directly so the result does not depend on the
// current locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::vector<std::string> lines(std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view line = s.substr(start, end - start);
        // Drops one '\r' so CRLF text splits the same as LF text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        // Stepping past the last '\n' ends the loop, so "a\n" yields {"a"} and "" yields nothing,
        // while "a\n\nb" keeps the empty middle line.
        start = end + 1;
    }
    return out;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        std::size_t b = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        // Blanks are skipped first, so leading, trailing and repeated blanks never produce an
        // empty word.
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    // Both sides are lowered byte by byte with std::tolower, so only single-byte letters fold.
    return toLower(std::string(haystack)).find(toLower(std::string(needle))) != std::string::npos;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr clamps to the length of `s`, so a prefix longer than `s` compares unequal instead of
    // throwing.
    return s.substr(0, prefix.size()) == prefix;
}

std::string toUpper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string toLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string removeAll(std::string s, std::string_view what) {
    if (what.empty()) return s;
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        // Near the end, compare looks only at the characters that remain, so a partial match there
        // is copied. removeAll("0x0x1", "0x") gives "1"; removeAll("aaa", "aa") gives "a".
        if (s.compare(i, what.size(), what) == 0) {
            i += what.size();
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

std::int64_t leadingInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    // from_chars accepts '-' but not '+', so a plus sign is stepped over here.
    if (i < s.size() && s[i] == '+') ++i;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value);
    (void)ptr;
    // An overflowing number saturates by its sign: "99999999999999999999" gives the int64 maximum.
    if (ec == std::errc::result_out_of_range) {
        return (i < s.size() && s[i] == '-') ? std::numeric_limits<std::int64_t>::min()
                                             : std::numeric_limits<std::int64_t>::max();
    }
    // Text after the digits is ignored because ptr is unused: "42ms" gives 42. No digits gives 0.
    return ec == std::errc() ? value : 0;
}

double leadingDouble(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    double value = 0.0;
    // chars_format::fixed reads no exponent, so "1e3" gives 1. Out-of-range values also fall to
    // 0.0.
    auto [ptr, ec] =
        std::from_chars(s.data() + i, s.data() + s.size(), value, std::chars_format::fixed);
    (void)ptr;
    return ec == std::errc() ? value : 0.0;
}

bool isHostName(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    // `label` counts the characters of the current label. A dot at 0, as in ".a" or "a..b",
    // rejects, while one trailing dot ("host.") passes because the loop ends without a check.
    std::size_t label = 0;
    for (char c : s) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
        // No label starts with '-', and a name that did would read as an option to a tool.
        if (c == '-' && label == 0) return false;
        // Counting before the test makes the 64th character of a label reject.
        if (++label > 63) return false;
    }
    return true;
}

}  // namespace ratemark::text
