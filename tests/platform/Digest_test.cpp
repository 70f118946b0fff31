/*
 * Checks md5Hex and sha256Hex against known digests of empty, ASCII and UTF-8 input and of text
 * with an embedded NUL.
 */
#include "platform/Digest.h"

#include <gtest/gtest.h>

namespace ratemark {
namespace {

TEST(Digest, KnownVectors) {
    struct Case {
        std::string_view text;
        const char* md5;
        const char* sha256;
    };
    using namespace std::literals;
    // The sv literals carry their length, so "a\0b" is three bytes; building a view from a plain
    // char pointer would stop at the NUL.
    const Case cases[] = {
        {""sv, "d41d8cd98f00b204e9800998ecf8427e",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc"sv, "900150983cd24fb0d6963f7d28e17f72",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // UTF-8 bytes are hashed as they are.
        {"zażółć gęślą jaźń"sv, "930b9b78f35b80ccb414cd7486bb4cdb",
         "ab4e973a71cf9dd8a6d0d9b8030029b219b6e162d1dbdf0ad0ebf0dd698d6057"},
        // An embedded NUL does not end the text.
        {"a\0b"sv, "70350f6027bce3713f6b76473084309b",
         "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digest::md5Hex(c.text), c.md5);
        EXPECT_EQ(digest::sha256Hex(c.text), c.sha256);
    }
}

}  // namespace
}  // namespace ratemark
