#include "catalog_db/models/notification_event.hpp"

namespace brivanta::catalog_db {

namespace {

void optional_string(json::Writer& out, const std::optional<std::string>& value) {
    if (value)
        out.string(*value);
    else
        out.null();
}

}  // namespace

void write_notification_event(json::Writer& out, const NotificationEventDto& e) {
    out.begin_object();
    out.key("id"), out.string(e.id);
    out.key("kind"), out.string(e.kind);
    out.key("animeId"), out.string(e.anime_id);
    out.key("localDay"), out.string(e.local_day);
    out.key("status"), out.string(e.status);
    out.key("titleSnapshot"), out.string(e.title_snapshot);
    out.key("imageSrcSnapshot"), out.string(e.image_src_snapshot);
    out.key("sourceSnapshot"), out.string(e.source_snapshot);
    out.key("firstEligibleAt"), out.string(e.first_eligible_at);
    out.key("lastNotifiedAt"), optional_string(out, e.last_notified_at);
    out.key("notifiedCount"), out.integer(e.notified_count);
    out.key("currentCapSnapshot"), out.integer(e.current_cap_snapshot);
    out.key("lastViewSnapshot"), out.integer(e.last_view_snapshot);
    out.key("attendedAt"), optional_string(out, e.attended_at);
    out.key("createdAt"), out.string(e.created_at);
    out.key("updatedAt"), out.string(e.updated_at);
    out.end_object();
}

std::string notifications_today_json(const NotificationsTodayDto& today) {
    std::string text;
    json::Writer out(text);
    out.begin_object();
    out.key("localDay"), out.string(today.local_day);
    out.key("items");
    out.begin_array();
    for (const NotificationEventDto& event : today.items) write_notification_event(out, event);
    out.end_array();
    out.end_object();
    return text;
}

}  // namespace brivanta::catalog_db
