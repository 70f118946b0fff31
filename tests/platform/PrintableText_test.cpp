/*
 * Checks printableText on a table of inputs. Valid UTF-8 letters pass unchanged, while escape and
 * control characters, bidirectional overrides and malformed UTF-8 become U+FFFD. Line breaks,
 * carriage returns and tabs become spaces, and newlines are kept only when the second argument is
 * true.
 */
#include "platform/PrintableText.h"

#include <gtest/gtest.h>

namespace ratemark {
namespace {

TEST(PrintableText, KeepsTextAndReplacesWhatATerminalOrLabelWouldObey) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        std::string in;
        std::string out;
        std::string outKeepingLines;
    };
    const Case cases[] = {
        {"ascii and Polish letters", "Operator Łódź 5 Mb/s", "Operator Łódź 5 Mb/s", "Operator Łódź 5 Mb/s"},
        {"four-byte letters", "emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80"},
        {"colour and title escapes", "\x1b[31mRED\x1b]0;t\x07", r + "[31mRED" + r + "]0;t" + r,
         r + "[31mRED" + r + "]0;t" + r},
        {"forged second line", "isp\nIP address: 6.6.6.6", "isp IP address: 6.6.6.6", "isp\nIP address: 6.6.6.6"},
        {"carriage return and tab", "a\rb\tc", "a b c", "a b c"},
        {"NUL, DEL and C1", std::string("a\0b", 3) + "\x7f" + "\xC2\x9B" + "c", "a" + r + "b" + r + r + "c",
         "a" + r + "b" + r + r + "c"},
        {"right-to-left override", "abc\xE2\x80\xAEgpj.exe", "abc" + r + "gpj.exe", "abc" + r + "gpj.exe"},
        {"not UTF-8", "a\xFF\xC3(b", "a" + r + r + "(b", "a" + r + r + "(b"},
        {"overlong slash and surrogate", "\xC0\xAF|\xED\xA0\x80", r + r + "|" + r + r + r, r + r + "|" + r + r + r},
        {"cut off at the end", "ab\xE2\x82", "ab" + r + r, "ab" + r + r},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A well-formed control character becomes one replacement whatever its byte length, but
        // each byte of malformed input gets its own. In the cut-off case, for example, two bytes
        // give two replacements.
        EXPECT_EQ(printableText(c.in), c.out);
        EXPECT_EQ(printableText(c.in, true), c.outKeepingLines);
    }
}

}  // namespace
}  // namespace ratemark
