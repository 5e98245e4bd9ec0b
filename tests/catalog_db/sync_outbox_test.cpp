/*
 * Drives process_outbox and the mark functions over rows inserted by hand, with the clock fixed at
 * 2026-02-01T10:00:00Z so that due times can be checked to the second. Rows get creation times in
 * the past, a pass takes the due ones from the oldest on, and in these tests each row taken ends
 * as failed with a later next attempt. Moving the clock is what makes such a row due again.
 */
#include <gtest/gtest.h>

#include "catalog_db/models/sync_outbox.hpp"
#include "catalog_db/utils.hpp"
#include "support/catalog_fixture.hpp"
#include "support/clock_guards.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;
using testing::exec;
using testing::rows;
using testing::scalar;

class OutboxTest : public CatalogTest {
protected:
    void SetUp() override { connection = open_migrated(); }

    // A row created `minute` minutes into 2026-01-01.
    void add(std::string_view id, std::string_view op_type, int minute, std::string_view status = "pending",
             std::string_view next_attempt = "NULL") {
        char created[32];
        std::snprintf(created, sizeof created, "2026-01-01T%02d:%02d:00Z", minute / 60, minute % 60);
        // The text "NULL" stands for a real SQL NULL, meaning no next attempt is set. Parameter ?5
        // is used twice, so created_at and updated_at start equal.
        ASSERT_TRUE(
            db_execute(connection,
                       "INSERT INTO sync_outbox (id, entity_type, entity_id, op_type, payload_json, status, "
                       "next_attempt_at, created_at, updated_at) VALUES (?1, 'anime', 'x', ?2, '{}', ?3, ?4, "
                       "?5, ?5)",
                       {id, op_type, status, next_attempt == "NULL" ? Param(nullptr) : Param(next_attempt), created}));
    }

    // A failed pass is recorded as a test failure and answered with zeros, so the caller can go on
    // comparing without reading an absent result.
    OutboxProcessResultDto process(std::optional<std::int64_t> max_items = {}) {
        auto result = process_outbox(connection, max_items);
        if (!result) ADD_FAILURE() << result.error();
        return result.value_or(OutboxProcessResultDto{});
    }

    // Declared before the connection, so the time is already fixed when SetUp opens the catalog
    // and stays fixed until the connection is gone.
    clock::ScopedFixedClock fixed{clock::from_utc(2026, 2, 1, 10, 0, 0)};
    CatalogConnection connection{nullptr};
};

TEST_F(OutboxTest, AnEmptyOutboxAnswersZeros) {
    EXPECT_EQ(process(), (OutboxProcessResultDto{0, 0, 0}));
    EXPECT_EQ(serialize_outbox_result({3, 1, 2}), R"({"processed":3,"succeeded":1,"failed":2})");
}

TEST_F(OutboxTest, AFailedRowWaitsThreeHundredSecondsBeforeItsNextAttempt) {
    add("u", "upsert", 0);
    add("d", "delete", 1);
    EXPECT_EQ(process(), (OutboxProcessResultDto{2, 0, 2}));
    EXPECT_EQ(
        rows(connection, "SELECT id, status, attempt_count, last_error, next_attempt_at, updated_at "
                         "FROM sync_outbox ORDER BY created_at"),
        (std::vector<std::string>{"u|error|1|API_POST_NOT_IMPLEMENTED|2026-02-01T10:05:00Z|2026-02-01T10:00:00Z",
                                  "d|error|1|API_DELETE_NOT_IMPLEMENTED|2026-02-01T10:05:00Z|2026-02-01T10:00:00Z"}));

    // At 10:04:59 the rows still wait. One second later the time equals next_attempt_at, and that
    // already counts as due.
    fixed.advance(std::chrono::seconds(299));
    EXPECT_EQ(process(), (OutboxProcessResultDto{0, 0, 0}));
    fixed.advance(std::chrono::seconds(1));
    EXPECT_EQ(process(), (OutboxProcessResultDto{2, 0, 2}));
    // The delay does not grow with the attempts: the second failure at 10:05:00 again adds 300
    // seconds, giving 10:10:00.
    EXPECT_EQ(scalar(connection, "SELECT attempt_count || ' ' || next_attempt_at FROM sync_outbox WHERE id = 'u'"),
              "2 2026-02-01T10:10:00Z");
}

TEST_F(OutboxTest, OnlyDueRowsAreTaken) {
    // Rows marked 'done' or 'sending' are passed over even without a next attempt time. Among the
    // others the time decides: 10:00:01 is one second too late, 10:00:00 is due.
    add("done", "upsert", 0, "done");
    add("sending", "upsert", 1, "sending");
    add("later", "upsert", 2, "error", "2026-02-01T10:00:01Z");
    add("now", "upsert", 3, "error", "2026-02-01T10:00:00Z");
    add("pending", "delete", 4, "pending", "2026-01-01T00:00:00Z");
    EXPECT_EQ(process(), (OutboxProcessResultDto{2, 0, 2}));
    EXPECT_EQ(rows(connection, "SELECT id FROM sync_outbox WHERE attempt_count > 0 ORDER BY id"),
              (std::vector<std::string>{"now", "pending"}));
}

TEST_F(OutboxTest, TheBatchIsTheOldestTwentyOrTheClampedMaximum) {
    for (int i = 0; i < 250; ++i) add("r" + std::to_string(i), "upsert", 250 - i);  // r249 is the oldest
    EXPECT_EQ(process().processed, 20);
    // The first pass took minutes 1 to 20, so the oldest untouched row is the one from minute 21.
    EXPECT_EQ(scalar(connection, "SELECT MIN(created_at) FROM sync_outbox WHERE attempt_count = 0"),
              "2026-01-01T00:21:00Z");
    // The maximum is clamped to 1 at the low end and 200 at the high end. After 20 + 1 + 1 + 200
    // rows, 28 of the 250 are left. The clock stands still, so rows that failed earlier are not
    // due and cannot fill up a batch.
    EXPECT_EQ(process(0).processed, 1);
    EXPECT_EQ(process(-3).processed, 1);
    EXPECT_EQ(process(500).processed, 200);
    EXPECT_EQ(process(500).processed, 28);
}

TEST_F(OutboxTest, MarksDoNotCareWhetherTheRowExists) {
    add("x", "upsert", 0);
    ASSERT_TRUE(mark_outbox_sending(connection, "x", "t1"));
    ASSERT_TRUE(mark_outbox_error(connection, "x", "boom", "t9", "t2"));
    ASSERT_TRUE(mark_outbox_done(connection, "x", "t3"));
    // The three marks together count one attempt, and the last one clears the error text and the
    // next attempt time left by the mark before it.
    EXPECT_EQ(rows(connection, "SELECT status, attempt_count, COALESCE(last_error, 'NULL'), "
                               "COALESCE(next_attempt_at, 'NULL'), updated_at FROM sync_outbox"),
              std::vector<std::string>{"done|1|NULL|NULL|t3"});
    EXPECT_TRUE(mark_outbox_done(connection, "missing", "t4"));
    // A missing row is no error, but a statement that cannot be prepared is, and its message names
    // the step that failed.
    exec(connection, "DROP TABLE sync_outbox");
    EXPECT_EQ(process_outbox(connection, {}).error(), "cannot prepare outbox scan: no such table: sync_outbox");
    EXPECT_EQ(mark_outbox_sending(connection, "x", "t").error(),
              "cannot mark outbox row as sending: no such table: sync_outbox");
}

}  // namespace
}  // namespace brivanta::catalog_db
