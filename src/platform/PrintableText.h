#pragma once

#include <string>
#include <string_view>

namespace ratemark {

// Text that came from the network or from other programs, made safe to show
// on a terminal or in a one-line label: control characters (escape sequences
// among them), the invisible controls that reorder text, and bytes that are
// not UTF-8 each become U+FFFD; tabs and line breaks become a space, unless
// line breaks are kept for text that is meant to span lines.
std::string printableText(std::string_view text, bool keepLineBreaks = false);

}  // namespace ratemark
