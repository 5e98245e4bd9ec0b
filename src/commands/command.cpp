/*
 * Gives a command body typed access to its arguments and keeps the table that commands are looked
 * up in. A reader takes its value from the parsed JSON or, for text, from an attached picture
 * first; a missing or ill-typed argument is worded by invalid_args, whose error kind makes the
 * dispatcher send that text without a trace. Table entries hold views of their names, so the text
 * behind a name must outlive the table.
 */
#include "commands/command.hpp"

#include <utility>

#include "common/data_url.hpp"
#include "common/images/whole_picture.hpp"
#include "common/record_reader.hpp"

namespace brivanta::commands {

Error CommandCall::invalid_args(std::string_view key, std::string_view error) const {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += m_name;
    out += "`: ";
    out += error;
    return Error(ErrorKind::invalid_argument, std::move(out));
}

const json::Value& CommandCall::args() const {
    // Filled once per call, so the pointers that readers take into it stay valid while the call
    // lives.
    if (!m_args) {
        // The page always sends an object; anything else counts as no
        // arguments, so that each missing key is reported by name.
        m_args.emplace(json::Object{});
        if (!m_args_json.empty()) {
            auto parsed = json::parse(m_args_json);
            if (parsed && parsed->is_object()) *m_args = std::move(*parsed);
        }
    }
    return *m_args;
}

Result<const json::Value*> CommandCall::required(std::string_view key) const {
    const json::Value* value = args().find(key);
    if (!value)
        return fail(invalid_args(key, "command " + std::string(m_name) + " missing required key " + std::string(key)));
    return value;
}

std::optional<Result<ByteView>> CommandCall::attached_picture(std::string_view key) const {
    if (!m_picture || m_picture->key != key) return std::nullopt;
    // Outer none sends the caller on to the JSON, while an inner error refuses the call. The size
    // flag is checked first because the bytes of such a picture were not read.
    if (m_picture->too_large) return Result<ByteView>(fail(images::picture_refusal::too_large()));
    return Result<ByteView>(m_picture->bytes);
}

Result<std::string> CommandCall::text(std::string_view key) const {
    if (auto picture = attached_picture(key)) {
        // TRY hands on the refusal of a too large picture as it is, before a URL is built.
        std::optional<std::string> url = data_url_text(m_picture->media_type, TRY(std::move(*picture)));
        if (!url) return fail(invalid_args(key, "not a media type: " + std::string(m_picture->media_type)));
        return std::move(*url);
    }
    return record<std::string>(key, json::read_string);
}

Result<std::vector<std::string>> CommandCall::text_list(std::string_view key) const {
    return record<std::vector<std::string>>(key, json::read_string_list);
}

Result<std::optional<std::int64_t>> CommandCall::optional_integer(std::string_view key) const {
    const json::Value* value = args().find(key);
    // This avoids required(), since a missing key is a valid answer here.
    if (!value) return std::optional<std::int64_t>{};
    auto read = json::read_optional_i64(*value);
    if (!read) return fail(invalid_args(key, read.error().message()));
    return read;
}

void CommandTable::add(std::string_view name, CommandBody body, Rejection rejection, Access access, Queue queue) {
    // Names are not checked for duplicates: find() returns the first match, so a second body under
    // the same name would not run.
    m_entries.push_back({name, std::move(body), rejection, access, queue});
}

std::vector<std::string> CommandTable::disk_writes() const {
    std::vector<std::string> names;
    for (const Entry& entry : m_entries)
        if (entry.access == Access::writes && entry.queue == Queue::disk) names.emplace_back(entry.name);
    return names;
}

std::string_view queue_name(Queue queue) {
    switch (queue) {
    case Queue::disk: return "disk";
    case Queue::account: return "account";
    case Queue::outside_host: return "outside_host";
    }
    // Reached only by a value outside the enumerators; the fallback agrees with queue_of().
    return "disk";
}

Queue CommandTable::queue_of(std::string_view name) const {
    const Entry* entry = find(name);
    return entry ? entry->queue : Queue::disk;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
    // The pointer returned leads into m_entries, and a later add() may move the entries, so
    // register everything before keeping one.
    for (const Entry& entry : m_entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace brivanta::commands
