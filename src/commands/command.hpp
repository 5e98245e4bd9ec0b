#pragma once

// What a command body sees of its call, and how it answers.
//
// A body reads its arguments through CommandCall (each reader's error is
// already the whole "invalid args ..." rejection), does its work and answers
// with the reply's JSON text or the message of the step that failed:
//
//     Reply notifications_mark_attended_command(CommandCall& call) {
//         auto event_id = TRY(call.text("eventId"));
//         ...
//         return reply_value(...);
//     }
//
// Each subsystem has one register function that adds its bodies to a table,
// saying for each how a failed body is rejected and whether it writes; the
// program's entry calls them all:
//
//     void register_reminder_commands(CommandTable& table) {
//         table.add("notifications_mark_attended", notifications_mark_attended_command, Rejection::with_trace,
//                   Access::writes);
//     }

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "common/bytes.hpp"
#include "common/json.hpp"

namespace brivanta::commands {

// Success: the reply as compact JSON text. Failure: the rejection text, which
// the page channel hands to the page as a JSON string, unchanged.
using Reply = Result<std::string>;

// A picture a call carries as bytes beside its JSON arguments, standing for
// the argument `key`: the body of a posted call (platform/posted_call.hpp).
struct AttachedPicture {
    std::string_view key;
    // As the page declared it: a "type/subtype" checked at the door, which
    // says nothing of the content.
    std::string_view media_type;
    ByteView bytes;
    // The body was larger than images::max_picture_bytes and was not read.
    bool too_large = false;
};

class CommandCall {
public:
    // `args_json`: the arguments' JSON text, parsed when a reader first asks.
    CommandCall(std::string_view name, std::string_view args_json, App& app, const AttachedPicture* picture = nullptr)
        : m_name(name), m_args_json(args_json), m_app(app), m_picture(picture) {}

    std::string_view name() const { return m_name; }
    // The arguments as the page sent them, for a body that reads a large
    // record straight from the text.
    std::string_view args_json() const { return m_args_json; }
    // The arguments parsed: an object, empty when the text is not one.
    const json::Value& args() const;
    App& app() const { return m_app; }

    // The picture attached for `key`, refused when it was too large to read;
    // nothing when the call attaches none for it (the argument is then
    // JSON, read as usual).
    std::optional<Result<ByteView>> attached_picture(std::string_view key) const;

    // Argument readers: a JSON string; a JSON array of strings; a whole number
    // that fits i64, where a missing key and null mean none; a record read by
    // `reader`, whose error text goes behind the "invalid args" prefix. A
    // picture attached for `key` reads as text as the Base64 data URL of its
    // bytes, as if the page had written it.
    Result<std::string> text(std::string_view key) const;
    Result<std::vector<std::string>> text_list(std::string_view key) const;
    Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;

    template <typename T>
    Result<T> record(std::string_view key, Result<T> (*reader)(const json::Value&)) const {
        const json::Value* value = TRY(required(key));
        auto read = reader(*value);
        if (!read) return std::unexpected(invalid_args(key, read.error().message()));
        return read;
    }

    // "invalid args `{key}` for command `{name}`: {error}", of the kind
    // invalid_argument: such a rejection is always this text alone.
    Error invalid_args(std::string_view key, std::string_view error) const;

private:
    Result<const json::Value*> required(std::string_view key) const;

    std::string_view m_name;
    std::string_view m_args_json;
    mutable std::optional<json::Value> m_args;
    App& m_app;
    const AttachedPicture* m_picture;
};

// Reply helpers.
inline Reply reply_null() { return std::string("null"); }
inline Reply reply_text(std::string_view text) { return json::quote(text); }
inline Reply reply_value(const json::Value& value) { return json::write_compact(value); }

// A body may carry what its subsystem hands it at registration (a lambda that
// captures it).
using CommandBody = std::function<Reply(CommandCall& call)>;

// How the page sees a body's failure. `plain`: the body's message as it is.
// `with_trace`: the command error text, "{name} failed: {message}" with the
// stack trace (see error_text.hpp). A failure to read an argument is always
// rejected with its "invalid args" text alone.
enum class Rejection { plain, with_trace };

// Where a body runs. `disk`: the one queue of the catalog, reminder and
// preference bodies, which only ever waits for the disk. `account`: a queue of
// its own for the bodies that talk to the account service, so that a slow or
// stalled service never holds a save; such bodies stay in order among
// themselves. `outside_host`: a queue for downloads from hosts the program
// does not run (the profile picture's), so that a slow one holds neither a
// save nor the account. The network work of both may be cancelled when the
// window closes.
enum class Queue { disk, account, outside_host };

// The queue's name as the page's injected script knows it: "disk", "account",
// "outside_host".
std::string_view queue_name(Queue queue);

// What a body does to what the user stored. `writes`: it changes the
// catalog, the reminders, the preferences, the wallpapers or the kept
// session; a read that may also write (the reminder list runs the day's
// catch-up) writes. `reads`: it changes nothing of that; making sure of what
// any read remakes (folders, built-in files, the root playlist) does not
// count. The page
// learns the writes of the disk queue from this, and the window's close
// waits for each one the page started.
enum class Access { reads, writes };

// The commands by name. The program's entry fills it through each
// subsystem's register function; a name not added is "not found".
class CommandTable {
public:
    struct Entry {
        std::string_view name;
        CommandBody body;
        Rejection rejection;
        Access access;
        Queue queue = Queue::disk;
    };

    void add(std::string_view name, CommandBody body, Rejection rejection, Access access, Queue queue = Queue::disk);
    const Entry* find(std::string_view name) const;
    // The queue of `name`'s body; `disk` for a name not in the table (it is
    // answered "not found", or is a facility operation).
    Queue queue_of(std::string_view name) const;
    const std::vector<Entry>& entries() const { return m_entries; }
    // The names of the disk queue's writes, in the order they were added.
    std::vector<std::string> disk_writes() const;
    std::size_t size() const { return m_entries.size(); }

private:
    std::vector<Entry> m_entries;
};

}  // namespace brivanta::commands
