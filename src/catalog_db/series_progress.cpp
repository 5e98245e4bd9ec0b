// How a series' stored progress becomes card fields, and how a save names
// the fields it edited.

#include "catalog_db/series_progress.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <utility>

#include "catalog_db/utils.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

// An absent value and 0 both read as false; any other number, negative ones included, is true.
bool set_flag(const std::optional<std::int64_t>& value) { return value && *value != 0; }

}  // namespace

// A recognized stored state wins over the counters. Only when it is absent or unknown do the
// counters decide: 12 of 12 gives "finished", while 12 with a total of 0 or none gives "paused".
// "live" is never derived from counters.
std::string progress_lifecycle_text(const SeriesProgress& p) {
    if (p.lifecycle_state) {
        // What a save stores, as it stands: nothing to lower or trim.
        if (*p.lifecycle_state == "live" || *p.lifecycle_state == "paused" || *p.lifecycle_state == "finished")
            return std::string(*p.lifecycle_state);
        // Accepts differently written states, so " Live " still reads as "live". Any other text
        // falls through to the counters instead of reaching the card.
        std::string state = text::ascii_lower(text::trim_unicode_space(*p.lifecycle_state));
        if (state == "live" || state == "paused" || state == "finished") return state;
    }
    if (p.current_cap && p.max_caps && *p.max_caps > 0 && *p.current_cap >= *p.max_caps) return "finished";
    return "paused";
}

namespace {

// Sets a card's counter text, writing nothing when it already holds it (most
// cards of a save do).
void put_counter(std::string& text, const std::optional<std::int64_t>& value) {
    if (!value) {
        text.clear();
        return;
    }
    // The longest 64-bit value, the lowest negative one, takes 20 characters, so the conversion
    // cannot run out of room and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
    const std::string_view wanted(digits, static_cast<std::size_t>(end - digits));
    if (text != wanted) text.assign(wanted);
}

}  // namespace

// Touches only the fields whose bit is set and leaves the rest of the card alone. An absent
// counter clears its text, whereas a stored 0 shows as "0".
void put_series_progress(CardFormStateDto& card, const SeriesProgress& p, ProgressFields fields) {
    if (fields & progress_current_cap) put_counter(card.current_cap, p.current_cap);
    if (fields & progress_last_view) put_counter(card.last_view, p.last_view);
    // Equality with the stored text is not enough to skip the work: if card and row both hold "
    // Live ", the card must still become "live". Hence the added test that the card's text is one
    // of the three known states.
    if (fields & progress_lifecycle_state) {
        // The stored state as it stands is the usual case: nothing to build.
        if (!p.lifecycle_state || card.lifecycle_state != *p.lifecycle_state ||
            (card.lifecycle_state != "live" && card.lifecycle_state != "paused" && card.lifecycle_state != "finished"))
            card.lifecycle_state = progress_lifecycle_text(p);
    }
    if (fields & progress_finished) card.finished = set_flag(p.finished);
    if (fields & progress_watching) card.watching = set_flag(p.watching);
    if (fields & progress_pending) card.pending = set_flag(p.pending);
}

namespace {

std::string known_names() {
    std::string list;
    for (const ProgressFieldName& field : progress_field_names) list += std::string(field.name) + ", ";
    for (const auto& [name, step] : counter_step_names) list += std::string(name) + ", ";
    // Each name was added with a trailing comma and blank; this cuts the last pair off.
    return list.substr(0, list.size() - 2);
}

// Decides whether an edit entry must carry a flag or a text. A new flag field has to be added
// here, or read_progress_edit_op will ask for a text and refuse its flag.
bool is_flag(ProgressField field) {
    return field == progress_finished || field == progress_watching || field == progress_pending;
}

// Turns one named entry into an operation of one of three kinds: a bare field name, a field name
// with a value, or a counter step. An unknown name or a value of the wrong type fails with a
// message naming the series.
Result<ProgressEditOp> read_progress_edit_op(const std::string& id, const ProgressEditEntry& entry) {
    ProgressEditOp op;
    auto field = std::find_if(progress_field_names.begin(), progress_field_names.end(),
                              [&](const ProgressFieldName& known) { return known.name == entry.name; });
    const bool valued = entry.text || entry.flag;
    if (field != progress_field_names.end()) {
        op.field = field->bit;
        // A bare name keeps the operation's default kind: it carries no value, and
        // run_progress_edit takes the value from the sent card.
        if (!valued) return op;
        op.kind = ProgressEditOp::Kind::value;
        if (is_flag(op.field) ? !entry.flag : !entry.text)
            return fail("progress field '" + entry.name + "' for series '" + id + "' is set to " +
                        (entry.flag ? "a flag" : "a text") + " (expected " + (is_flag(op.field) ? "a flag" : "a text") +
                        ")");
        if (entry.text) op.text = *entry.text;
        op.flag = entry.flag.value_or(false);
        return op;
    }
    auto step = std::find_if(counter_step_names.begin(), counter_step_names.end(),
                             [&](const auto& known) { return known.first == entry.name; });
    if (step == counter_step_names.end())
        return fail("unknown progress field '" + entry.name + "' for series '" + id + "' (expected " + known_names() +
                    ")");
    // A step works out its result from the card it runs on, so a value sent with it is refused
    // rather than ignored.
    if (valued) return fail("counter step '" + entry.name + "' for series '" + id + "' takes no value");
    op.kind = ProgressEditOp::Kind::step;
    op.step = step->second;
    return op;
}

}  // namespace

// The first bad entry fails the whole call, so the caller gets either the edits of all series or
// none.
Result<ProgressEdits> read_progress_edits(const ProgressEditNames& names) {
    ProgressEdits edits;
    for (const auto& [id, entries] : names) {
        ProgressEdit edit;
        for (const ProgressEditEntry& entry : entries) {
            ProgressEditOp op = TRY(read_progress_edit_op(id, entry));
            // The mask collects fields that are named or set, while a step adds no bit although it
            // changes the card. in_order marks edits whose operations depend on their sequence.
            // Bare names alone leave it false, because copying fields from one sent card gives the
            // same result in whatever order.
            if (op.kind == ProgressEditOp::Kind::step) {
                edit.in_order = true;
            } else {
                edit.fields |= op.field;
                if (op.kind == ProgressEditOp::Kind::value) edit.in_order = true;
            }
            edit.ops.push_back(std::move(op));
        }
        edits.emplace(id, std::move(edit));
    }
    return edits;
}

namespace {

// A counter as the counter dialog reads it: nothing for an empty text, 0 for
// one that does not start with a whole number or starts with a negative one.
std::optional<std::int64_t> lenient_counter(std::string_view text) {
    text = text::trim_unicode_space(text);
    if (text.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus, so the sign is skipped here and a minus is
    // dealt with after parsing.
    std::size_t at = text.front() == '+' || text.front() == '-' ? 1 : 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // A number too large for 64 bits becomes the highest value, so as a limit it binds nothing; a
    // negative one becomes 0 like the other negatives. Further examples: "12 eps" gives 12, "+7"
    // gives 7, "-3" and "abc" give 0.
    if (error == std::errc::result_out_of_range) return text.front() == '-' ? 0 : INT64_MAX;
    if (error != std::errc() || end == text.data() + at || text.front() == '-') return 0;
    return value;
}

// The watched episode a series may hold: at least 0, at most the total and
// the latest released episode where those are set.
std::int64_t bound_watched(const CardFormStateDto& card, std::int64_t wanted) {
    // An empty limit does not bind, but one that is no number reads as 0 and holds the result at
    // 0. A wanted 13 with a total of "12" and a latest release of "10" gives 10.
    std::int64_t value = std::max<std::int64_t>(0, wanted);
    if (std::optional<std::int64_t> max = lenient_counter(card.max_caps)) value = std::min(value, *max);
    if (std::optional<std::int64_t> released = lenient_counter(card.current_cap)) value = std::min(value, *released);
    return value;
}

// The stored watched episode: the leading digits of the text, 0 without any.
std::int64_t watched_episode(const CardFormStateDto& card) {
    const std::string_view text = text::trim_unicode_space(card.last_view);
    std::int64_t value = 0;
    // Without leading digits the parse leaves value at its initial 0. "5/12" reads as 5, and a
    // number too large is set to the maximum for the bounds to bring down.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range)
        value = INT64_MAX;
    return bound_watched(card, value);
}

// A step of the counter dialog on a card.
void apply_counter_step(CardFormStateDto& card, CounterStep step) {
    // Already bounded, so a step starts from a possible episode even when the text is not: with
    // "15" stored and a total of 12, stepping down gives 11 and not 14.
    const std::int64_t seen = watched_episode(card);
    switch (step) {
    case CounterStep::watched_up:
        // Adding 1 to the highest value would be signed overflow, which is undefined, so that
        // value stays as it is. At the last allowed episode the bound turns the step into no
        // change.
        card.last_view = std::to_string(bound_watched(card, seen == INT64_MAX ? seen : seen + 1));
        break;
    // From 0 this asks for -1, which the bound raises back to 0.
    case CounterStep::watched_down: card.last_view = std::to_string(bound_watched(card, seen - 1)); break;
    case CounterStep::restart:
        card.last_view = "0";
        card.finished = false;
        card.pending = false;
        // The branch reads the state text, not the finished flag cleared above. A finished series
        // goes back to being watched and keeps its state; any other becomes paused and unwatched.
        // Trimming and lowering are needed because a card may hold the text as it was sent.
        if (text::ascii_lower(text::trim_unicode_space(card.lifecycle_state)) == "finished") {
            card.watching = true;
        } else {
            card.lifecycle_state = "paused";
            card.watching = false;
        }
        break;
    }
}

// The values go in as they were sent, without bounds: a last_view of "50" stays "50" until a later
// step reads and limits it. read_progress_edit_op has already checked that the operation carries
// the type its field needs.
void set_progress_value(CardFormStateDto& card, const ProgressEditOp& op) {
    switch (op.field) {
    case progress_current_cap: card.current_cap = op.text; break;
    case progress_last_view: card.last_view = op.text; break;
    case progress_lifecycle_state: card.lifecycle_state = op.text; break;
    case progress_finished: card.finished = op.flag; break;
    case progress_watching: card.watching = op.flag; break;
    case progress_pending: card.pending = op.flag; break;
    }
}

}  // namespace

// Each operation sees the card as the earlier ones left it. With 12 episodes watched, 12 released
// and no total, setting current_cap to "13" and then stepping up gives 13; the other way round,
// the step is held at 12. Only bare field names read the sent card.
void run_progress_edit(CardFormStateDto& card, const ProgressEdit& edit, const CardFormStateDto& sent) {
    for (const ProgressEditOp& op : edit.ops) {
        switch (op.kind) {
        case ProgressEditOp::Kind::step: apply_counter_step(card, op.step); break;
        case ProgressEditOp::Kind::field: copy_series_progress(card, sent, op.field); break;
        case ProgressEditOp::Kind::value: set_progress_value(card, op); break;
        }
    }
}

// Copies the texts as they stand, neither normalized nor bounded. The total, max_caps, is not
// among these fields, so the target keeps its own.
void copy_series_progress(CardFormStateDto& to, const CardFormStateDto& from, ProgressFields fields) {
    if (fields & progress_current_cap) to.current_cap = from.current_cap;
    if (fields & progress_last_view) to.last_view = from.last_view;
    if (fields & progress_lifecycle_state) to.lifecycle_state = from.lifecycle_state;
    if (fields & progress_finished) to.finished = from.finished;
    if (fields & progress_watching) to.watching = from.watching;
    if (fields & progress_pending) to.pending = from.pending;
}

}  // namespace brivanta::catalog_db
