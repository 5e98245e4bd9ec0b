#pragma once

// A call of the page whose arguments travel as the body of a request to the
// application's own origin rather than through the message handler. The
// page's bridge sends a call this way when its arguments are a Blob (a
// picture of several megabytes): the page's thread then never copies or
// serialises the bytes, which WebKit streams to this process on its own.
// Such calls join the same command thread as every other call, so they keep
// their place in the order of the page's calls.

#include <webkit2/webkit2.h>

#include "platform/desktop_app.hpp"

namespace brivanta::platform {

// The path under the application origin that takes posted calls: the
// command's name follows, percent-encoded.
inline constexpr const char* posted_call_path = "/__call/";

// Answers a request for `posted_call_path`: 200 with the bridge's reply
// envelope ("1" + JSON or "0" + JSON), or a refusal when the request is not a
// POST from the application page (the bridge's token in the header
// "X-Brivanta-Token").
void answer_posted_call(WebKitURISchemeRequest* request, DesktopApp& app);

}  // namespace brivanta::platform
