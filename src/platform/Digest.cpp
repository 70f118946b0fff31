/*
 * Lowercase hex digests through OpenSSL's one-shot EVP_Digest, shared by the MD5 and SHA-256 entry
 * points.
 */
#include "platform/Digest.h"

#include <openssl/evp.h>

namespace ratemark::digest {

namespace {

std::string hexDigest(const EVP_MD* type, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A null algorithm or a failed EVP_Digest yields the empty string, never partial output.
    if (type == nullptr || EVP_Digest(text.data(), text.size(), digest, &size, type, nullptr) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High nibble first: byte 0x3a becomes "3a", so SHA-256's 32 bytes give 64 characters.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace

std::string md5Hex(std::string_view text) { return hexDigest(EVP_md5(), text); }

std::string sha256Hex(std::string_view text) { return hexDigest(EVP_sha256(), text); }

}  // namespace ratemark::digest
