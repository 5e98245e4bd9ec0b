#pragma once

// Where a call of the page goes: "plugin:<facility>|<op>" names to the
// facilities (only the operations the window is granted), every other name to
// the command table. Runs on a command queue.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"

namespace brivanta::platform {

// The facility operations the page channel offers the page. The desktop window
// implements them; tests use a fake.
class Facilities {
public:
    virtual ~Facilities() = default;
    // Registers the page's callback `handler` for `event`; returns the event id.
    virtual std::int64_t listen(std::string_view event, std::int64_t handler) = 0;
    virtual void unlisten(std::string_view event, std::int64_t event_id) = 0;
    virtual std::optional<bool> notification_permission_granted() = 0;
    virtual bool request_notification_permission() = 0;
    virtual Status notify(std::string_view title, std::string_view body) = 0;
    virtual Status open_url(std::string_view url) = 0;
};

// Answers one call of the page: a facility operation, a command, "Command
// {name} not allowed by ACL" for other facility operations, or "Command {name}
// not found". `picture` goes to a command as one of its arguments.
commands::Answer route_call(const commands::CommandTable& table, std::string_view name, std::string_view args_json,
                            App& app, Facilities& facilities, const commands::AttachedPicture* picture = nullptr);

// The URL opener's scope: http and https URLs with a host, mailto and tel
// URLs without one, parsed strictly. Gives the URL as it will be launched (the
// parser's serialisation, every escape kept), or nothing.
std::optional<std::string> openable_url(std::string_view url);
bool is_openable_url(std::string_view url);

}  // namespace brivanta::platform
