#include "common/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace brivanta {

Sha256Digest sha256(ByteView bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // EVP_Digest fails only when the library cannot allocate its context; a
    // wrong fingerprint would name a file after the wrong content, so the
    // process stops rather than go on with one.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        std::abort();
    }
    return digest;
}

std::string hex_lower(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string sha256_hex(ByteView bytes) { return hex_lower(sha256(bytes)); }

}  // namespace brivanta
