#pragma once

// What becomes of an exception thrown where a call is being answered: a
// command body, the rebuilding of its arguments, the building of its reply,
// or a job on the main thread. No exception crosses a command boundary or a
// GLib callback; the call gets its command's usual rejection instead, with
// what was thrown in its text, and the log says where it was thrown.

#include <exception>
#include <string>
#include <string_view>

namespace brivanta::commands {

// "unexpected error: {what}", the rejection text of a call whose answer
// threw.
std::string unexpected_error_text(std::string_view what);

// What the exception being handled says; call it inside a catch.
std::string thrown_text();

// Logs that `where` threw `what`.
void log_thrown(std::string_view where, std::string_view what);

// Runs `work`; when it throws, logs it under `where` and answers
// `on_throw(unexpected_error_text(what))` instead.
template <typename Work, typename OnThrow>
auto answer_or_reject(std::string_view where, Work&& work, OnThrow&& on_throw) -> decltype(work()) {
    std::string what;
    try {
        return work();
    } catch (...) { what = thrown_text(); }
    log_thrown(where, what);
    return on_throw(unexpected_error_text(what));
}

// Runs `work`, a job whose outcome nobody waits for; what it throws is only
// logged under `where`.
template <typename Work>
void run_logging_throws(std::string_view where, Work&& work) noexcept {
    try {
        work();
    } catch (...) { log_thrown(where, thrown_text()); }
}

}  // namespace brivanta::commands
