#pragma once

// The two URI schemes of the window: "app" serves the embedded page (and takes
// the calls the page posts), "asset"
// serves files of the per-user root to it.

#include <webkit2/webkit2.h>

#include "app/app.hpp"
#include "platform/app_context.hpp"
#include "platform/desktop_app.hpp"

namespace brivanta::platform {

// The page's content-security policy, sent with every HTML response of the
// application origin. Card pictures may be web addresses, so pictures (and only
// pictures) may come from http and https; scripts, frames and connections stay
// with the page's own origin.
inline constexpr const char* page_content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' asset: data: blob: http: https:; "
    "font-src 'self'; connect-src 'self' asset:; media-src 'self' asset:; frame-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

// Registers both schemes on `context`; `app_context` and `app` must outlive it.
void register_schemes(WebKitWebContext* context, const ApplicationContext& app_context, DesktopApp& app);

}  // namespace brivanta::platform
