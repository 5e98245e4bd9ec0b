/*
 * Pins the exact JSON text of the day's reminder listing, so a change in key order, key spelling,
 * escaping or null handling fails the comparison. One record without delivery and attendance times
 * and an altered copy of it go through the same serializer, after an empty list.
 */
#include <gtest/gtest.h>

#include "catalog_db/models/notification_event.hpp"

using namespace brivanta::catalog_db;

TEST(NotificationRecords, WriteEveryKeyInOrderWithNullsForAbsentTimes) {
    // The two optional times are left out here and must appear as null, not vanish. The quote in
    // the series id and the newline in the title need escaping, while the two bytes of the
    // accented letter pass through unchanged. A last view of -2 is written as it stands, without
    // clamping.
    NotificationEventDto pending{.id = "0f8c2b1e-4a3d-4c5b-9e7f-1a2b3c4d5e6f",
                                 .kind = "airing_today",
                                 .anime_id = "a\"1",
                                 .local_day = "2026-12-16",
                                 .status = "pending",
                                 .title_snapshot = "Fr\xC3\xA9quence\n",
                                 .image_src_snapshot = "imgfp:ab",
                                 .source_snapshot = "",
                                 .first_eligible_at = "2026-12-16T08:00:00Z",
                                 .notified_count = 0,
                                 .current_cap_snapshot = 7,
                                 .last_view_snapshot = -2,
                                 .created_at = "2026-12-16T08:00:00Z",
                                 .updated_at = "2026-12-16T08:00:00Z"};
    // Copying first keeps the records equal except for the four members set below, which shows
    // that the times and the count come from each record.
    NotificationEventDto attended = pending;
    attended.status = "attended";
    attended.last_notified_at = "2026-12-16T09:00:00Z";
    attended.attended_at = "2026-12-16T10:00:00Z";
    attended.notified_count = 3;

    // An empty list is still written as an array, not as null or a missing key.
    EXPECT_EQ(notifications_today_json({"2026-12-16", {}}), R"({"localDay":"2026-12-16","items":[]})");
    // In these raw strings a backslash is literal, so \" and \n are the escapes expected in the
    // output. The accented letter is compared byte for byte, which requires this source to stay
    // UTF-8.
    EXPECT_EQ(
        notifications_today_json({"2026-12-16", {pending, attended}}),
        R"({"localDay":"2026-12-16","items":[)"
        R"({"id":"0f8c2b1e-4a3d-4c5b-9e7f-1a2b3c4d5e6f","kind":"airing_today","animeId":"a\"1",)"
        R"("localDay":"2026-12-16","status":"pending","titleSnapshot":"Fréquence\n","imageSrcSnapshot":"imgfp:ab",)"
        R"("sourceSnapshot":"","firstEligibleAt":"2026-12-16T08:00:00Z","lastNotifiedAt":null,"notifiedCount":0,)"
        R"("currentCapSnapshot":7,"lastViewSnapshot":-2,"attendedAt":null,"createdAt":"2026-12-16T08:00:00Z",)"
        R"("updatedAt":"2026-12-16T08:00:00Z"},)"
        R"({"id":"0f8c2b1e-4a3d-4c5b-9e7f-1a2b3c4d5e6f","kind":"airing_today","animeId":"a\"1",)"
        R"("localDay":"2026-12-16","status":"attended","titleSnapshot":"Fréquence\n","imageSrcSnapshot":"imgfp:ab",)"
        R"("sourceSnapshot":"","firstEligibleAt":"2026-12-16T08:00:00Z","lastNotifiedAt":"2026-12-16T09:00:00Z",)"
        R"("notifiedCount":3,"currentCapSnapshot":7,"lastViewSnapshot":-2,"attendedAt":"2026-12-16T10:00:00Z",)"
        R"("createdAt":"2026-12-16T08:00:00Z","updatedAt":"2026-12-16T08:00:00Z"}]})");
}
