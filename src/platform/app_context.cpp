/*
 * Fills the start-up record from the configuration constants, the embedded asset table and an icon
 * drawn on the spot, and returns it only if the start page is among the assets.
 */
#include "platform/app_context.hpp"

#include "app/config.hpp"
#include "common/images/app_icon.hpp"

namespace brivanta::platform {

Result<ApplicationContext> build_app_context() {
    ApplicationContext context{
        .product_name = config::product_name,
        .version = config::version,
        .identifier = config::identifier,
        .deep_link_scheme = config::deep_link_scheme,
        .window =
            {
                .label = config::window_label,
                .title = config::window_title,
                .width = config::window_width,
                .height = config::window_height,
                .min_width = config::window_min_width,
                .min_height = config::window_min_height,
                .start_url = "app://localhost/index.html",
            },
        .assets = embedded_assets(),
        .window_icon = images::draw_app_icon(window_icon_side),
    };
    // start_url names this entry and lookup_page_asset falls back on it, so without it an unknown
    // path would find nothing.
    if (!find_asset(context.assets, "/index.html")) return fail("the embedded assets hold no /index.html");
    return context;
}

}  // namespace brivanta::platform
