/*
 * Gathers host name, distribution and architecture from the running system. Each source that fails
 * or is empty has a fixed fallback text, so the record is filled in any case.
 */
#include "auth/device_info.hpp"

#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "common/file_io.hpp"
#include "common/text.hpp"

namespace brivanta::auth {

namespace {

// Limits the host name and the system version, counted in code points rather than bytes.
constexpr size_t max_characters = 100;

// One os-release value: the text after "KEY=", its quotes removed.
std::string os_release_value(std::string_view os_release, std::string_view key) {
    size_t start = 0;
    while (start < os_release.size()) {
        size_t end = os_release.find('\n', start);
        if (end == std::string_view::npos) end = os_release.size();
        std::string_view line = os_release.substr(start, end - start);
        start = end + 1;
        // The "=" must follow the key directly, so a longer key that merely starts with it does
        // not match.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
        std::string_view value = line.substr(key.size() + 1);
        // The size check keeps a lone quote from counting as both ends of a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

std::string host_name() {
    // One zeroed byte more than gethostname may fill, so the text stays terminated even when the
    // name is cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "unknown";
    return buffer;
}

}  // namespace

std::string first_characters(std::string_view text, size_t count) {
    // Cutting decoded characters instead of bytes never splits a UTF-8 sequence.
    std::u32string characters = text::decode_utf8(text);
    if (characters.size() > count) characters.resize(count);
    std::string out;
    for (char32_t c : characters) text::append_utf8(out, c);
    return out;
}

std::string os_release_name(std::string_view os_release) {
    std::string name = os_release_value(os_release, "NAME");
    std::string version = os_release_value(os_release, "VERSION_ID");
    if (name.empty()) return version;
    if (version.empty()) return name;
    return name + " " + version;
}

DeviceInfo collect_device_info(std::string_view device_id, std::string_view app_version) {
    struct utsname system {};
    bool have_uname = uname(&system) == 0;

    std::string os;
    // The second path is tried only when the first cannot be read or names neither a distribution
    // nor a version.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto content = files::read_file(file)) os = os_release_name(*content);
        if (!os.empty()) break;
    }
    // With a kernel release of "6.1.0" this gives "Linux 6.1.0".
    if (os.empty()) os = have_uname ? std::string("Linux ") + system.release : "Linux Unknown";

    return DeviceInfo{
        .device_id = std::string(device_id),
        .device_name = first_characters(host_name(), max_characters),
        .platform = "linux",
        .os_version = first_characters(os, max_characters),
        .app_version = std::string(app_version),
        .arch = have_uname ? std::string(system.machine) : "unknown",
    };
}

}  // namespace brivanta::auth
