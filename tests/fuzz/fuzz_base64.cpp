// Base64 in both alphabets and data URLs: decoding never crashes, and what
// decodes encodes back to the same text (the strict decoder accepts only the
// canonical form).
#include <cstdlib>

#include "common/base64.hpp"
#include "common/data_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = base64::decode(text); bytes && base64::encode(*bytes) != text) std::abort();
    if (auto bytes = base64::decode_url(text); bytes && base64::encode_url(*bytes) != text) std::abort();
    (void)split_data_url(text);
    (void)parse_image_data_url(text);
    return 0;
}
