#pragma once

// The JSON bodies exchanged with the account service, with the service's own
// snake_case member names: three request records the program writes and four
// response records it reads strictly (object form, or an array of exactly
// the record's member count; duplicate members refused).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/session_records.hpp"
#include "common/result.hpp"

namespace brivanta::auth {

// This installation, sent with every code exchange.
struct DeviceInfo {
    std::string device_id;
    std::string device_name;
    std::string platform;
    std::string os_version;
    std::string app_version;
    std::string arch;
};

struct ExchangeRequest {
    std::string_view code;
    std::string_view pkce_id;
    const DeviceInfo& device;
};

struct RefreshRequest {
    std::string_view refresh_token;
    std::string_view device_id;
};

struct ExchangeResponse {
    std::string token;
    std::string refresh_token;
    bool is_new_user = false;
};

struct RefreshResponse {
    std::string token;
    std::string refresh_token;
};

struct MeResponse {
    UserProfile user;
};

// One device of the account, passed on to the page as the service gave it.
struct DeviceEntry {
    std::string device_id;
    std::optional<std::string> device_name;
    std::optional<std::string> platform;
    std::optional<std::string> os_version;
    std::optional<std::string> app_version;
    std::optional<std::string> arch;
    std::optional<std::string> last_seen_at;
    std::optional<std::string> created_at;
    std::optional<bool> is_current;
    std::optional<bool> is_revoked;
};

struct DevicesResponse {
    std::vector<DeviceEntry> devices;
};

std::string serialize_device_info(const DeviceInfo& device);
std::string serialize_exchange_request(const ExchangeRequest& request);
std::string serialize_refresh_request(const RefreshRequest& request);

// Each reads a whole response body; white space may surround the value.
Result<ExchangeResponse> json_parse_exchange_response(std::string_view body);
Result<RefreshResponse> json_parse_refresh_response(std::string_view body);
Result<MeResponse> json_parse_me_response(std::string_view body);
Result<DevicesResponse> json_parse_devices_response(std::string_view body);

Result<DeviceEntry> deserialize_device_entry(const json::Value& value);

// The device list as the page receives it: an array of ten-member objects.
std::string serialize_device_entry_list_result(const std::vector<DeviceEntry>& devices);

}  // namespace brivanta::auth
