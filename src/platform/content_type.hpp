#pragma once

#include <string_view>

namespace brivanta::platform {

// The content type of a served file, by the extension of its path (case
// ignored); "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view path);

}  // namespace brivanta::platform
