/*
 * Asks the bus daemon with a blocking call, so the calling thread may wait until the timeout.
 */
#include "platform/bus_name.hpp"

namespace brivanta::platform {

bool bus_name_has_owner(GDBusConnection* bus, const char* name, int timeout_ms) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, nullptr);
    // Stays FALSE when the call fails and there is no reply.
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply, "(b)", &owned);
    return owned;
}

}  // namespace brivanta::platform
