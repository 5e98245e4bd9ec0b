#include "catalog_db/models/counted_airing_day.hpp"

#include <map>
#include <string>

#include "catalog_db/models/app_state.hpp"
#include "catalog_db/utils.hpp"
#include "common/json.hpp"

namespace brivanta::catalog_db {

namespace {

constexpr std::string_view kept_days_key = "airing_counted_days_of_gone_series";

// Series id -> counted day.
using KeptDays = std::map<std::string, std::string, std::less<>>;

// The kept days of `today` in the stored text; a text that is no such
// object keeps none, and neither does an entry that holds no such day.
KeptDays parse_kept_days(std::string_view text, std::string_view today) {
    KeptDays kept;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return kept;
    for (const auto& [id, day] : parsed->as_object())
        if (day.is_string() && day.as_string() == today) kept[id] = day.as_string();
    return kept;
}

std::string kept_days_text(const KeptDays& kept) {
    json::Object object;
    for (const auto& [id, day] : kept) object.emplace_back(id, json::Value(day));
    return json::write_compact(json::Value(std::move(object)));
}

// Stores the kept days, or none at all when there are none left.
Status save_kept_days(CatalogConnection& connection, const KeptDays& kept) {
    if (!kept.empty()) return save_app_state_value(connection, kept_days_key, kept_days_text(kept), now_timestamp());
    TRY(db_execute(connection, "DELETE FROM app_state WHERE key = ?1", {kept_days_key}));
    return {};
}

}  // namespace

Status keep_counted_airing_day(CatalogConnection& connection, std::string_view id) {
    const std::string prefix = "cannot keep the counted airing day of anime '" + std::string(id) + "': ";
    const std::string today = today_local_day();
    // Compared in SQL, so that a stored value of another day, type or
    // encoding is no day of today and never has to be read.
    Statement query = TRY_WITH(
        db_prepare(connection, "SELECT 1 FROM anime_item WHERE id = ?1 AND airing_counted_local_day = ?2"), prefix);
    const auto counted_today =
        TRY_WITH(db_query_one(query, {id, today}, [](const Row& row) { return db_row_get_integer(row, 0); }), prefix);
    if (!counted_today) return {};
    const auto stored = TRY_WITH(load_app_state_value(connection, kept_days_key), prefix);
    KeptDays kept = stored ? parse_kept_days(*stored, today) : KeptDays{};
    kept.insert_or_assign(std::string(id), today);
    TRY_WITH(save_kept_days(connection, kept), prefix);
    return {};
}

Status take_back_counted_airing_days(CatalogConnection& connection, const std::vector<std::string_view>& ids) {
    if (ids.empty()) return {};
    const std::string prefix = "cannot take back counted airing days: ";
    // None when the row is missing or cannot be read: the write below then
    // deletes what cannot be read, so that no later save reads it again.
    const auto stored = TRY_WITH(load_app_state_value(connection, kept_days_key), prefix);
    KeptDays kept = stored ? parse_kept_days(*stored, today_local_day()) : KeptDays{};
    for (std::string_view id : ids) {
        auto found = kept.find(id);
        if (found == kept.end()) continue;
        // A day the row has counted since stays.
        TRY_WITH(db_execute(connection,
                            "UPDATE anime_item SET airing_counted_local_day = ?2 WHERE id = ?1 AND"
                            " (airing_counted_local_day IS NULL OR airing_counted_local_day < ?2)",
                            {id, found->second}),
                 "cannot take back the counted airing day of anime '" + std::string(id) + "': ");
        kept.erase(found);
    }
    if (stored && kept_days_text(kept) == *stored) return {};
    TRY_WITH(save_kept_days(connection, kept), prefix);
    return {};
}

}  // namespace brivanta::catalog_db
