#pragma once

// The page channel: the injected script (window.__brivanta__), added at document
// start into the top frame of the application origin only, and the message
// handler through which its calls reach the command queues.

#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/desktop_app.hpp"

namespace brivanta::platform {

struct PageChannelOptions {
    // The URL opener's link-click handling (see the script).
    bool link_click_rule = true;
    // Started for automated tests (--automation): the page channel then takes
    // the faults tests inject (BRIVANTA_TEST_REPLY_FAULT: the call of a command
    // whose reply fails to build, page_channel.cpp).
    bool automation = false;
};

void install_page_channel(WebKitUserContentManager* manager, DesktopApp& app, PageChannelOptions options);

// Whether `view` shows the application's own page: calls are taken from it
// only.
bool shows_application_page(WebKitWebView* view);

// Watches the view whose page calls: what its page is owed (replies, posted
// calls) is dropped when the page goes. Main thread; once per view.
void watch_page(WebKitWebView* view);

// Whether `token` is the one the injected script holds (known only to the
// application page's top frame).
bool is_channel_token(std::string_view token);

// Throws when this call of `command` is the one the tests' reply fault names
// (PageChannelOptions::automation); does nothing otherwise. Any thread.
void throw_if_reply_fault(std::string_view command);

}  // namespace brivanta::platform
