#pragma once

// The record that start-up builds on its own thread and hands to the window:
// the configuration of the one window, the identity, the deep-link scheme and
// the embedded page.

#include <cstdint>
#include <string_view>

#include "common/images/image.hpp"
#include "common/result.hpp"
#include "platform/asset_table.hpp"

namespace brivanta::platform {

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    std::string_view start_url;
};

struct ApplicationContext {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view deep_link_scheme;
    WindowConfig window;
    AssetTable assets;
    // The icon of the window "main": 256 x 256 RGBA pixels, drawn at start.
    images::Image window_icon;
};

inline constexpr std::uint32_t window_icon_side = 256;

// Straight-line assembly from constants; fails only when the build embedded no
// page at all.
Result<ApplicationContext> build_app_context();

// The origin the page is served from and the only place the window may show.
inline constexpr std::string_view app_origin = "app://localhost";

}  // namespace brivanta::platform
