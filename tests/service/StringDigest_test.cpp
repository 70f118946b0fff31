#include "service/StringDigest.h"

#include <gtest/gtest.h>

namespace ratemark {
namespace {

TEST(StringDigest, KnownDigests) {
    EXPECT_EQ(StringDigest::MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(StringDigest::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // UTF-8 bytes are hashed: printf %s 'zażółć' | md5sum
    EXPECT_EQ(StringDigest::MD5("zażółć"), "884c73f2b5319ab2bbda84aacb14ec68");
    EXPECT_EQ(StringDigest::SHA256("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(StringDigest, TruncateCountsUtf16UnitsAndAlwaysAddsThreeDots) {
    struct Case {
        const char* text;
        int max;
        const char* want;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc..."},
        {"abc", 3, "abc"},
        {"", 0, ""},
        {"abcd", 0, "..."},
        {"abcd", -2, "..."},
        {"ąęść", 2, "ąę..."},      // two-byte letters are one unit each
        {"ąęść", 4, "ąęść"},
        {"a😀b", 4, "a😀b"},        // a pair counts two units
        {"a😀b", 3, "a😀..."},
        {"a😀b", 2, "a..."},         // never half a pair
        {"ab\xff\xfe" "cd", 3, "ab\xff..."},  // a stray byte counts one unit
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringDigest::truncateStringAndAddEllipsis(c.text, c.max, "…"), c.want)
            << c.text << " / " << c.max;
}

}  // namespace
}  // namespace ratemark
