// JSON text from outside (command arguments, stored files): parsing never
// crashes, and what parses writes back to a text that parses to the same value.
#include <cstdlib>

#include "common/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = json::parse(text);
    if (!value) return 0;
    const std::string compact = json::write_compact(*value);
    auto again = json::parse(compact);
    if (!again || json::write_compact(*again) != compact) std::abort();
    (void)json::write_pretty(*value);
    return 0;
}
