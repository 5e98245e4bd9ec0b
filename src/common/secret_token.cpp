/*
 * Draws 16 bytes with OpenSSL's RAND_bytes and writes them as hexadecimal text; a failed draw
 * returns OpenSSL's queued reason as the error, never a token.
 */
#include "common/secret_token.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>

#include "common/sha256.hpp"

namespace brivanta {

Result<std::string> random_secret_token() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        char reason[256];
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        return fail(std::string("cannot draw random bytes: ") + reason);
    }
    return hex_lower(bytes);
}

}  // namespace brivanta
