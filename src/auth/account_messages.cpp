/*
 * Converts between the account service's JSON bodies and the program's records. An incoming body
 * goes through parse_body to a deserialize function, which hands read_exact_record a constexpr
 * table that pairs each member name with its reader. Nested values follow the same scheme: the
 * devices table reads an array whose elements go through the device entry table. Outgoing texts
 * are written member by member, in a fixed order, into a string local to the call, so no state is
 * shared between calls.
 */
#include "auth/account_messages.hpp"

#include <algorithm>

#include "auth/exact_record.hpp"

namespace brivanta::auth {

namespace {

// Writes one complete object, so it serves both as a whole text and as the value after the
// "device" key of an exchange request.
void write_device_info(json::Writer& writer, const DeviceInfo& device) {
    writer.begin_object();
    writer.key("device_id");
    writer.string(device.device_id);
    writer.key("device_name");
    writer.string(device.device_name);
    writer.key("platform");
    writer.string(device.platform);
    writer.key("os_version");
    writer.string(device.os_version);
    writer.key("app_version");
    writer.string(device.app_version);
    writer.key("arch");
    writer.string(device.arch);
    writer.end_object();
}

// An absent value is written as null instead of being left out, so the page sees the same members
// for each device.
template <typename T>
void write_optional(json::Writer& writer, std::string_view key, const std::optional<T>& value) {
    writer.key(key);
    // The null test runs for each value, while the choice between boolean and string is made at
    // compile time, so T has to fit only the writer call chosen for it.
    if (!value)
        writer.null();
    else if constexpr (std::is_same_v<T, bool>)
        writer.boolean(*value);
    else
        writer.string(*value);
}

using Entry = DeviceEntry;
// Only device_id is read as a plain string. The other nine use readers for optional values and
// fill std::optional members, which are later written as null when empty.
constexpr std::array<json::Field<Entry>, 10> device_entry_fields{{
    {"device_id", read_member<Entry, &Entry::device_id, json::read_string>},
    {"device_name", read_member<Entry, &Entry::device_name, json::read_optional_string>, false},
    {"platform", read_member<Entry, &Entry::platform, json::read_optional_string>, false},
    {"os_version", read_member<Entry, &Entry::os_version, json::read_optional_string>, false},
    {"app_version", read_member<Entry, &Entry::app_version, json::read_optional_string>, false},
    {"arch", read_member<Entry, &Entry::arch, json::read_optional_string>, false},
    {"last_seen_at", read_member<Entry, &Entry::last_seen_at, json::read_optional_string>, false},
    {"created_at", read_member<Entry, &Entry::created_at, json::read_optional_string>, false},
    {"is_current", read_member<Entry, &Entry::is_current, json::read_optional_bool>, false},
    {"is_revoked", read_member<Entry, &Entry::is_revoked, json::read_optional_bool>, false},
}};

// A token travels in a request header and is kept in the keyring as a
// C string: a control character in it (a line break, a NUL) would break
// every later request or be cut off when stored, so an answer holding one is
// a bad answer of the service.
Result<std::string> read_token(const json::Value& value) {
    std::string token = TRY(json::read_string(value));
    // The unsigned char matters: as signed char, bytes from 0x80 up would be negative and count as
    // below 0x20. A space (0x20) passes here, while a line feed (0x0a) or DEL (0x7f) is refused.
    if (std::ranges::any_of(token, [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return fail("invalid value: a token holding a control character");
    return token;
}

// Both tokens go through read_token, so neither can reach the keyring or a header with a control
// character in it; a further token member needs the same reader.
constexpr std::array<json::Field<ExchangeResponse>, 3> exchange_fields{{
    {"token", read_member<ExchangeResponse, &ExchangeResponse::token, read_token>},
    {"refresh_token", read_member<ExchangeResponse, &ExchangeResponse::refresh_token, read_token>},
    {"is_new_user", read_member<ExchangeResponse, &ExchangeResponse::is_new_user, json::read_bool>},
}};

constexpr std::array<json::Field<RefreshResponse>, 2> refresh_fields{{
    {"token", read_member<RefreshResponse, &RefreshResponse::token, read_token>},
    {"refresh_token", read_member<RefreshResponse, &RefreshResponse::refresh_token, read_token>},
}};

constexpr std::array<json::Field<MeResponse>, 1> me_fields{
    {{"user", read_member<MeResponse, &MeResponse::user, deserialize_user_profile>}}};

// Fills the record directly, as the table's reader for "devices". The first bad element fails the
// read, so a shortened list is not mistaken for the account's full one; an empty array adds no
// devices.
Status read_device_entry_list(const json::Value& value, DevicesResponse& response) {
    if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
    for (const json::Value& element : value.as_array())
        response.devices.push_back(TRY(deserialize_device_entry(element)));
    return {};
}

constexpr std::array<json::Field<DevicesResponse>, 1> devices_fields{{{"devices", read_device_entry_list}}};

Result<ExchangeResponse> deserialize_exchange_response(const json::Value& value) {
    return read_exact_record(value, "ExchangeResponse", exchange_fields);
}
Result<RefreshResponse> deserialize_refresh_response(const json::Value& value) {
    return read_exact_record(value, "RefreshResponse", refresh_fields);
}
Result<MeResponse> deserialize_me_response(const json::Value& value) {
    return read_exact_record(value, "MeResponse", me_fields);
}
Result<DevicesResponse> deserialize_devices_response(const json::Value& value) {
    return read_exact_record(value, "DevicesResponse", devices_fields);
}

}  // namespace

std::string serialize_device_info(const DeviceInfo& device) {
    std::string out;
    json::Writer writer(out);
    write_device_info(writer, device);
    return out;
}

std::string serialize_exchange_request(const ExchangeRequest& request) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("code");
    writer.string(request.code);
    writer.key("pkce_id");
    writer.string(request.pkce_id);
    // The key must come directly before write_device_info, whose object becomes its value.
    writer.key("device");
    write_device_info(writer, request.device);
    writer.end_object();
    return out;
}

std::string serialize_refresh_request(const RefreshRequest& request) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("refresh_token");
    writer.string(request.refresh_token);
    writer.key("device_id");
    writer.string(request.device_id);
    writer.end_object();
    return out;
}

// Declared in the header, so the list reader above can call it before this definition.
Result<DeviceEntry> deserialize_device_entry(const json::Value& value) {
    return read_exact_record(value, "DeviceEntry", device_entry_fields);
}

Result<ExchangeResponse> json_parse_exchange_response(std::string_view body) {
    return parse_body(body, deserialize_exchange_response);
}
Result<RefreshResponse> json_parse_refresh_response(std::string_view body) {
    return parse_body(body, deserialize_refresh_response);
}
Result<MeResponse> json_parse_me_response(std::string_view body) { return parse_body(body, deserialize_me_response); }
Result<DevicesResponse> json_parse_devices_response(std::string_view body) {
    return parse_body(body, deserialize_devices_response);
}

// An empty list gives "[]". A device with only the id "d1" is written with "d1" as device_id and
// null for the other nine members.
std::string serialize_device_entry_list_result(const std::vector<DeviceEntry>& devices) {
    std::string out;
    json::Writer writer(out);
    writer.begin_array();
    for (const DeviceEntry& entry : devices) {
        writer.begin_object();
        writer.key("device_id");
        writer.string(entry.device_id);
        write_optional(writer, "device_name", entry.device_name);
        write_optional(writer, "platform", entry.platform);
        write_optional(writer, "os_version", entry.os_version);
        write_optional(writer, "app_version", entry.app_version);
        write_optional(writer, "arch", entry.arch);
        write_optional(writer, "last_seen_at", entry.last_seen_at);
        write_optional(writer, "created_at", entry.created_at);
        write_optional(writer, "is_current", entry.is_current);
        write_optional(writer, "is_revoked", entry.is_revoked);
        writer.end_object();
    }
    writer.end_array();
    return out;
}

}  // namespace brivanta::auth
