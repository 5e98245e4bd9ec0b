#pragma once

// What a command body sees of its call, and how it answers.
//
// A body reads its arguments through CommandCall (each reader's error is
// already the whole "invalid args ..." rejection), does its work and answers
// with the reply's JSON text or its error text:
//
//     Reply mark_attended(CommandCall& call) {
//         auto event_id = TRY(call.text("eventId"));
//         ...
//         return reply_value(...);
//     }

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/callback_server_slot.hpp"
#include "common/json.hpp"

namespace brivanta::bridge {

// Success: the reply as compact JSON text. Failure: the rejection text, which
// the bridge hands to the page as a JSON string, unchanged.
using Reply = Result<std::string>;

class CommandCall {
public:
    CommandCall(std::string_view name, const json::Value& args, App& app)
        : m_name(name), m_args(args), m_app(app) {}

    std::string_view name() const { return m_name; }
    App& app() const { return m_app; }
    CallbackServerSlot& server_state() const { return m_app.callback_server_slot(); }

    // Argument readers: a JSON string; a JSON array of strings; a whole number
    // that fits i64, where a missing key and null mean none; a record read by
    // `reader`, whose error text goes behind the "invalid args" prefix.
    Result<std::string> text(std::string_view key) const;
    Result<std::vector<std::string>> text_list(std::string_view key) const;
    Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;

    template <typename T>
    Result<T> record(std::string_view key, Result<T> (*reader)(const json::Value&)) const {
        const json::Value* value = TRY(required(key));
        auto read = reader(*value);
        if (!read) return std::unexpected(invalid_args(key, read.error()));
        return read;
    }

    // "invalid args `{key}` for command `{name}`: {error}"
    std::string invalid_args(std::string_view key, std::string_view error) const;

private:
    Result<const json::Value*> required(std::string_view key) const;

    std::string_view m_name;
    const json::Value& m_args;
    App& m_app;
};

// Reply helpers.
inline Reply reply_null() { return std::string("null"); }
inline Reply reply_text(std::string_view text) { return json::quote(text); }
inline Reply reply_value(const json::Value& value) { return json::write_compact(value); }

using CommandBody = Reply (*)(CommandCall& call);

// The commands by name. Each subsystem adds its own through its register_*
// function (see commands.cpp); a name not added is "not found".
class CommandTable {
public:
    void add(std::string_view name, CommandBody body);
    CommandBody find(std::string_view name) const;
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string_view name;
        CommandBody body;
    };
    std::vector<Entry> m_entries;
};

// The table of every command of the program.
const CommandTable& command_table();

}  // namespace brivanta::bridge
