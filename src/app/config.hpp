#pragma once

// The application configuration, fixed at build time.

#include <string_view>

namespace brivanta::config {

inline constexpr std::string_view product_name = "brivanta";
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view identifier = "com.quendorval.brivanta";

inline constexpr std::string_view window_label = "main";
inline constexpr std::string_view window_title = "brivanta";
inline constexpr int window_width = 1100;
inline constexpr int window_height = 700;
inline constexpr int window_min_width = 1100;
inline constexpr int window_min_height = 700;

// The URL scheme of deep links, and the event that carries the scheme's URLs
// the program receives (a JSON array of texts).
inline constexpr std::string_view deep_link_scheme = "brivanta";
inline constexpr std::string_view deep_link_event = "deep-link://new-url";

}  // namespace brivanta::config
