/*
 * Takes GLib's random UUID string, copies it into a std::string and, for the token form, erases
 * its hyphens.
 */
#include "common/uuid.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace brivanta {

std::string random_uuid_v4() {
    const std::unique_ptr<gchar, decltype(&g_free)> id(g_uuid_string_random(), g_free);
    return id.get();
}

std::string random_uuid_v4_token() {
    std::string id = random_uuid_v4();
    std::erase(id, '-');
    return id;
}

}  // namespace brivanta
