#pragma once

// Whether a name on the session bus has an owner: a program that answers it,
// asked of the bus itself.

#include <gio/gio.h>

namespace brivanta::platform {

// False also when the bus does not answer within `timeout_ms`.
bool bus_name_has_owner(GDBusConnection* bus, const char* name, int timeout_ms);

}  // namespace brivanta::platform
