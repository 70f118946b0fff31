/*
 * Pure static helpers that turn the text printed by ping and traceroute tools into numbers and
 * tokens. The split helper returns views into the caller's text rather than copies.
 * tracerouteTokens copies its tokens into owned strings, and traceroute6Time joins its pieces into
 * an owned string before parsing. Each entry point reports unusable output in its own way: -1 for
 * the time parsers, nullopt for the token parser.
 */
#include "probes/ToolOutputParser.h"

#include <limits>

namespace ratemark {

namespace {

// Keeps empty pieces, so "a  b" split at " " gives "a", "", "b". Text without the separator gives
// one piece, and empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Worked example: "  -12.7ms" skips the blanks, reads the sign, stops at '.', and returns -12.
std::int64_t ToolOutputParser::integerValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // This test keeps value * 10 + digit within kMax, so "-9223372036854775808" saturates to
        // min instead of overflowing.
        if (value > (kMax - digit) / 10)
            return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::int64_t ToolOutputParser::pingTime(std::string_view output) {
    static constexpr std::string_view kTime = "time=";
    std::size_t time = output.find(kTime);
    // Searches the whole output, so a " ms" ahead of "time=" lands before begin and is rejected
    // below.
    std::size_t ms = output.find(" ms");
    if (time == std::string_view::npos || ms == std::string_view::npos) return -1;
    std::size_t begin = time + kTime.size();
    // A unit before the value cannot come from the tool; treat it as unusable output.
    if (ms < begin) return -1;
    return integerValue(output.substr(begin, ms - begin));
}

std::int64_t ToolOutputParser::traceroute6Time(std::string_view output) {
    if (output.empty()) return -1;
    // For " 1  host  12.345 ms" the pieces are " 1", "host" and "12.345 ms", so the result is 12.
    auto pieces = split(output, "  ");
    if (pieces.size() < 3) return -1;
    std::string piece;
    for (auto part : split(pieces[2], " ms")) piece += part;
    return integerValue(piece);
}

std::optional<std::vector<std::string>> ToolOutputParser::tracerouteTokens(
    std::string_view output) {
    if (output.empty()) return std::nullopt;
    auto lines = split(output, "\n");
    if (lines.size() < 2) return std::nullopt;
    // Output ending in a newline leaves an empty last piece, so the hop line is the second to
    // last.
    std::string_view line = lines[lines.size() - 2];
    if (line.empty()) return std::nullopt;
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        std::string_view token = line.substr(start, i - start);
        if (!token.empty() && token != "ms") tokens.emplace_back(token);
    }
    return tokens;
}

}  // namespace ratemark
