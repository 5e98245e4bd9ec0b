/*
 * Decodes through GLib's unescaping and copies the bytes into a string.
 */
#include "platform/percent_decode.hpp"

#include <glib.h>

namespace brivanta::platform {

std::optional<std::string> percent_decode(std::string_view text) {
    GBytes* bytes = g_uri_unescape_bytes(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The explicit size keeps NULs: "a%00b" gives three bytes. Empty data may be null.
    std::string decoded(data ? data : "", size);
    g_bytes_unref(bytes);
    return decoded;
}

}  // namespace brivanta::platform
