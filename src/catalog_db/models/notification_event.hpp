#pragma once

// The reminder rows of `notification_event` and the two records in which
// they travel to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace brivanta::catalog_db {

// One reminder as the page receives it. The two integer snapshots are not
// stored in the row: they are the series' counters at the moment of listing.
struct NotificationEventDto {
    std::string id;
    std::string kind;
    std::string anime_id;
    std::string local_day;
    std::string status;
    std::string title_snapshot;
    std::string image_src_snapshot;
    std::string source_snapshot;
    std::string first_eligible_at;
    std::optional<std::string> last_notified_at;
    std::int64_t notified_count = 0;
    std::int64_t current_cap_snapshot = 0;
    std::int64_t last_view_snapshot = 0;
    std::optional<std::string> attended_at;
    std::string created_at;
    std::string updated_at;
};

// The answer of every reminder list command. Despite its name it holds every
// stored reminder of every day; `local_day` is the day the command ran for.
struct NotificationsTodayDto {
    std::string local_day;
    std::vector<NotificationEventDto> items;
};

// The compact JSON of the records, every key written, in declared order.
void write_notification_event(json::Writer& out, const NotificationEventDto& event);
std::string notifications_today_json(const NotificationsTodayDto& today);

}  // namespace brivanta::catalog_db
