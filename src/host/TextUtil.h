#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the host parsers.
namespace ratemark::text {

// Without leading and trailing blanks, tabs and line breaks.
std::string trim(std::string_view s);
// Lines split at '\n' (a '\r' before it is dropped); a final empty line is not returned.
std::vector<std::string> lines(std::string_view s);
// Split at runs of blanks and tabs.
std::vector<std::string> words(std::string_view s);
bool contains(std::string_view haystack, std::string_view needle);
bool containsNoCase(std::string_view haystack, std::string_view needle);
bool startsWith(std::string_view s, std::string_view prefix);
std::string toUpper(std::string s);
std::string toLower(std::string s);
// Every occurrence of `what` removed, left to right without overlap.
std::string removeAll(std::string s, std::string_view what);
// The number formed by the leading digits (after blanks and an optional sign);
// 0 when the text does not begin with one. Never throws.
std::int64_t leadingInt(std::string_view s);
// The same for a decimal number such as "866.7"; 0.0 when there is none.
double leadingDouble(std::string_view s);
// A DNS host name: 1 to 253 characters in dot-separated labels of 1 to 63
// letters, digits, '-' or '_', none starting with '-'. Only such names (or numeric
// addresses) are resolved.
bool isHostName(std::string_view s);

}  // namespace ratemark::text
