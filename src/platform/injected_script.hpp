#pragma once

// The injected script as the window adds it: the script with the values
// it shares with this side filled in, among them the token that only the
// application page's top frame learns. A token that could be guessed would
// let any frame call, so the script is never made without one from the
// system's cryptographic random source.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/secret_token.hpp"

namespace brivanta::platform {

struct InjectedScriptValues {
    bool link_click_rule = true;      // __LINK_CLICK_RULE__
    std::size_t large_payload_bytes;  // __LARGE_PAYLOAD__
    std::string_view part_call;       // __PART_CALL__, a quoted string
    // __CALL_QUEUES__, a JSON object: the commands that run on a queue other
    // than the disk's, each with its queue's name.
    std::vector<std::pair<std::string, std::string>> call_queues;
    // __WRITE_CALLS__, a JSON array: the writes of the disk queue, which the
    // window's close waits for.
    std::vector<std::string> write_calls;
};

struct InjectedScript {
    std::string source;
    std::string token;  // every __CHANNEL_TOKEN__, a quoted string
};

// `script_template` with its markers replaced (and __LARGEST_PICTURE__ by
// images::max_picture_bytes) and a fresh token from
// `random`; fails, saying why, when `random` does.
Result<InjectedScript> make_injected_script(std::string_view script_template, const InjectedScriptValues& values,
                                            const std::function<Result<std::string>()>& random = random_secret_token);

}  // namespace brivanta::platform
