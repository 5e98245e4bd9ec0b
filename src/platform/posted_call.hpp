#pragma once

// A call of the page whose arguments travel as the body of a request to the
// application's own origin rather than through the message handler. The
// injected script sends a call this way when its arguments are a Blob (a
// picture of several megabytes): the page's thread then never copies or
// serialises the bytes, which WebKit streams to this process on its own.
//
// Such calls join the queue the command table gives them, as every other
// call does. The page's
// injected script keeps their place in the order of the page's calls: it hands
// a posted call over only once every earlier call has been answered, and
// holds later calls until the posted one has been.

#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/desktop_app.hpp"

namespace brivanta::platform {

// The path under the application origin that takes posted calls: the
// command's name follows, percent-encoded.
inline constexpr std::string_view posted_call_path = "/__call/";

// The header that carries the channel token on every request of this road,
// and the one that says whether the body holds a result or a rejection.
inline constexpr const char* token_header = "X-Brivanta-Token";
inline constexpr const char* outcome_header = "X-Brivanta-Outcome";

// A body may hold a picture's bytes rather than the arguments' JSON: the
// first header names the one argument the call then has, the second the
// bytes' media type, the third their count. The command gets the bytes as
// that argument (commands::AttachedPicture): a command that reads it as text
// sees the Base64 data URL of the bytes, as if the page had written it. The
// page so sends neither Base64 nor JSON, and a quarter fewer bytes cross. A
// picture declared or found larger than images::max_picture_bytes is not
// read past the limit: the command gets it as too large and refuses it.
inline constexpr const char* data_url_key_header = "X-Brivanta-Data-Url";
inline constexpr const char* media_type_header = "X-Brivanta-Media-Type";
inline constexpr const char* picture_size_header = "X-Brivanta-Picture-Size";

// Answers a request for `posted_call_path`: 200 with the answer's JSON as
// the body and the outcome header "resolved" or "rejected"; refused with 403
// unless the request carries the channel token and comes from the window's
// view showing the application page, with 405 unless it is a POST. Bytes of a
// picture with a malformed media type reject the call with "malformed call"
// before they are read.
void answer_posted_call(WebKitURISchemeRequest* request, DesktopApp& app);

// Fails every posted call still running: its page has gone. Main thread.
void forget_posted_calls();

}  // namespace brivanta::platform
