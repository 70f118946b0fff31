#include "KeyRegistry.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/Random.h"

namespace ratemark::server {

std::string KeyRegistry::issue() {
    static constexpr char hex[] = "0123456789abcdef";
    while (true) {
        std::string key;
        key.reserve(32);
        for (int word = 0; word < 4; ++word) {
            std::uint32_t r = rnd::random32();
            for (int nibble = 0; nibble < 8; ++nibble, r >>= 4) key += hex[r & 0xf];
        }
        std::lock_guard lock(mutex_);
        if (!keys_.insert(key).second) continue;  // a repeat is 2^-128 likely; keeps the set exact
        order_.push_back(key);
        while (order_.size() > capacity_) {
            keys_.erase(order_.front());
            order_.pop_front();
        }
        return key;
    }
}

bool KeyRegistry::knows(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return keys_.count(std::string(key)) > 0;
}

std::size_t KeyRegistry::size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

std::optional<std::string> KeyRegistry::findKey(std::string_view prefix,
                                                std::string_view hash) const {
    std::vector<std::string> candidates;
    {
        std::lock_guard lock(mutex_);
        candidates.assign(order_.rbegin(), order_.rend());
    }
    using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
    Ctx base(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Ctx work(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!base || !work || EVP_DigestInit_ex(base.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(base.get(), prefix.data(), prefix.size()) != 1)
        return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    for (const auto& key : candidates) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_MD_CTX_copy_ex(work.get(), base.get()) != 1 ||
            EVP_DigestUpdate(work.get(), key.data(), key.size()) != 1 ||
            EVP_DigestFinal_ex(work.get(), digest, &length) != 1 || length != 16)
            return std::nullopt;
        char text[32];
        for (unsigned i = 0; i < 16; ++i) {
            text[2 * i] = hex[digest[i] >> 4];
            text[2 * i + 1] = hex[digest[i] & 0xf];
        }
        if (std::string_view(text, 32) == hash) return key;
    }
    return std::nullopt;
}

}  // namespace ratemark::server
