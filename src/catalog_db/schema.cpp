/*
 * Holds the catalog's SQLite schema as constant SQL text; nothing here runs it. Fragments that
 * several batches need are macros, because only literals can be pasted together at compile time,
 * and the exported strings are built from them. The order of use matters: the core batch makes the
 * tables that the index batch and the trigger batch name, and both of those fail on a missing
 * table. The tables, indexes and triggers of the batches are repeated by name in the list at the
 * end, so a new object has to be added in both places.
 */
#include "catalog_db/schema.hpp"

namespace brivanta::catalog_db::schema {

// The body starts at the parenthesis, without a table name, so that the same columns can follow
// any CREATE TABLE. The table holds what series, movies and OVAs share: the id of an anime_item,
// movie_item or ova_item row is also the id of a media_item row, which must therefore be inserted
// first and deleted last. media_type has no CHECK, so the database takes any text there. `removed`
// and deleted_at are independent columns: nothing in the table sets one when the other changes.
#define MEDIA_ITEM_COLUMNS                                                                                             \
    "(\n"                                                                                                              \
    "  id TEXT PRIMARY KEY NOT NULL,\n"                                                                                \
    "  media_type TEXT NOT NULL,\n"                                                                                    \
    "  title TEXT NOT NULL,\n"                                                                                         \
    "  image_src TEXT NOT NULL,\n"                                                                                     \
    "  img_url TEXT,\n"                                                                                                \
    "  source TEXT,\n"                                                                                                 \
    "  platform TEXT,\n"                                                                                               \
    "  tags TEXT,\n"                                                                                                   \
    "  removed INTEGER NOT NULL DEFAULT 0 CHECK (removed IN (0, 1)),\n"                                                \
    "  created_at TEXT NOT NULL,\n"                                                                                    \
    "  updated_at TEXT NOT NULL,\n"                                                                                    \
    "  deleted_at TEXT\n"                                                                                              \
    ")"

// airing_counted_local_day is the latest local day whose aired episode the
// series' counter has counted (the reminders keep it, so that a day counts
// once; a row that goes keeps it for its id, models/counted_airing_day.hpp).
// Files of earlier versions gain it at the end, so it is last here too.
#define ANIME_ITEM_COLUMNS                                                                                             \
    "(\n"                                                                                                              \
    "  id TEXT PRIMARY KEY NOT NULL REFERENCES media_item(id) ON UPDATE CASCADE ON DELETE RESTRICT,\n"                 \
    "  genders TEXT,\n"                                                                                                \
    "  current_cap INTEGER,\n"                                                                                         \
    "  airing_days TEXT,\n"                                                                                            \
    "  eq_to_mon_l TEXT,\n"                                                                                            \
    "  next_cap INTEGER,\n"                                                                                            \
    "  max_caps INTEGER,\n"                                                                                            \
    "  last_view INTEGER,\n"                                                                                           \
    "  lifecycle_state TEXT NOT NULL DEFAULT 'paused' CHECK (lifecycle_state IN ('live', 'paused', 'finished')),\n"    \
    "  finished INTEGER NOT NULL DEFAULT 0 CHECK (finished IN (0, 1)),\n"                                              \
    "  watching INTEGER NOT NULL DEFAULT 0 CHECK (watching IN (0, 1)),\n"                                              \
    "  pending INTEGER NOT NULL DEFAULT 0 CHECK (pending IN (0, 1)),\n"                                                \
    "  completed_local_day TEXT,\n"                                                                                    \
    "  prequels TEXT,\n"                                                                                               \
    "  sequels TEXT,\n"                                                                                                \
    "  unique_relation TEXT,\n"                                                                                        \
    "  created_at TEXT NOT NULL,\n"                                                                                    \
    "  updated_at TEXT NOT NULL,\n"                                                                                    \
    "  deleted_at TEXT,\n"                                                                                             \
    "  airing_counted_local_day TEXT\n"                                                                                \
    ")"

// Indexes that the core batch and the index batch share; the index batch adds
// the completion-day index after the series indexes.
#define INDEXES_BEFORE_COMPLETION_DAY                                                                                  \
    "CREATE INDEX IF NOT EXISTS idx_playlist_title ON playlist(title);\n"                                              \
    "CREATE INDEX IF NOT EXISTS idx_playlist_updated_at ON playlist(updated_at);\n"                                    \
    "CREATE INDEX IF NOT EXISTS idx_playlist_deleted_at ON playlist(deleted_at);\n"                                    \
    "CREATE INDEX IF NOT EXISTS idx_media_item_type ON media_item(media_type);\n"                                      \
    "CREATE INDEX IF NOT EXISTS idx_media_item_title ON media_item(title);\n"                                          \
    "CREATE INDEX IF NOT EXISTS idx_media_item_updated_at ON media_item(updated_at);\n"                                \
    "CREATE INDEX IF NOT EXISTS idx_media_item_deleted_at ON media_item(deleted_at);\n"                                \
    "CREATE INDEX IF NOT EXISTS idx_anime_item_updated_at ON anime_item(updated_at);\n"                                \
    "CREATE INDEX IF NOT EXISTS idx_anime_item_deleted_at ON anime_item(deleted_at);\n"

// Kept apart from its neighbours because the core batch must leave it out. CREATE TABLE IF NOT
// EXISTS does not touch an anime_item table that is already there, so on a file whose table has no
// completed_local_day yet this statement would fail and stop the batch. It can run only once the
// column exists. The text ends with a semicolon and a newline, so it can stand between the two
// other index groups as well as alone.
#define COMPLETION_DAY_INDEX                                                                                           \
    "CREATE INDEX IF NOT EXISTS idx_anime_item_completed_local_day ON anime_item(completed_local_day);\n"

// The lookups by item that deletions make: removing an item's edge and its
// reminders, and the foreign-key checks when its media_item row goes (the
// partial unique index on media_item_id cannot serve a plain equality).
#define LOOKUP_INDEXES                                                                                                 \
    "CREATE INDEX IF NOT EXISTS idx_playlist_media_media_item ON playlist_media(media_item_id);\n"                     \
    "CREATE INDEX IF NOT EXISTS idx_notification_event_anime ON notification_event(anime_id);\n"

// The unique indexes carry rules, not just speed. A reminder exists once per kind, series and day,
// so a second insert of the same three values fails. The partial ones count only rows whose
// deleted_at is NULL: an item with an active edge in playlist A may keep a soft-deleted edge in B,
// but a second active edge in B is refused by the single-playlist index, although the pair (B,
// item) is new. The hierarchy has no such single-parent rule: P1 to C and P2 to C may both be
// active. On a table that already holds duplicates, creating a unique index fails.
#define INDEXES_AFTER_COMPLETION_DAY                                                                                   \
    "CREATE INDEX IF NOT EXISTS idx_image_asset_updated_at ON image_asset(updated_at);\n"                              \
    "CREATE INDEX IF NOT EXISTS idx_notification_event_local_day ON notification_event(local_day);\n"                  \
    "CREATE INDEX IF NOT EXISTS idx_notification_event_status ON notification_event(status);\n"                        \
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_notification_event_kind_anime_day\n"                                         \
    "  ON notification_event(kind, anime_id, local_day);\n"                                                            \
    "CREATE INDEX IF NOT EXISTS idx_movie_item_release_year ON movie_item(release_year);\n"                            \
    "CREATE INDEX IF NOT EXISTS idx_movie_item_updated_at ON movie_item(updated_at);\n"                                \
    "CREATE INDEX IF NOT EXISTS idx_movie_item_deleted_at ON movie_item(deleted_at);\n"                                \
    "CREATE INDEX IF NOT EXISTS idx_ova_item_related_series ON ova_item(related_series_id);\n"                         \
    "CREATE INDEX IF NOT EXISTS idx_ova_item_updated_at ON ova_item(updated_at);\n"                                    \
    "CREATE INDEX IF NOT EXISTS idx_ova_item_deleted_at ON ova_item(deleted_at);\n"                                    \
    "CREATE INDEX IF NOT EXISTS idx_playlist_media_playlist ON playlist_media(playlist_id);\n"                         \
    "CREATE INDEX IF NOT EXISTS idx_playlist_media_updated_at ON playlist_media(updated_at);\n"                        \
    "CREATE INDEX IF NOT EXISTS idx_playlist_media_deleted_at ON playlist_media(deleted_at);\n"                        \
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_playlist_media_pair_active\n"                                                \
    "  ON playlist_media(playlist_id, media_item_id) WHERE deleted_at IS NULL;\n"                                      \
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_playlist_media_single_playlist_active\n"                                     \
    "  ON playlist_media(media_item_id) WHERE deleted_at IS NULL;\n"                                                   \
    "CREATE INDEX IF NOT EXISTS idx_playlist_hierarchy_parent ON playlist_hierarchy(parent_playlist_id);\n"            \
    "CREATE INDEX IF NOT EXISTS idx_playlist_hierarchy_child ON playlist_hierarchy(child_playlist_id);\n"              \
    "CREATE INDEX IF NOT EXISTS idx_playlist_hierarchy_updated_at ON playlist_hierarchy(updated_at);\n"                \
    "CREATE INDEX IF NOT EXISTS idx_playlist_hierarchy_deleted_at ON playlist_hierarchy(deleted_at);\n"                \
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_playlist_hierarchy_edge_active\n"                                            \
    "  ON playlist_hierarchy(parent_playlist_id, child_playlist_id) WHERE deleted_at IS NULL;\n"                       \
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_status_next_attempt ON sync_outbox(status, next_attempt_at);\n"        \
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_entity ON sync_outbox(entity_type, entity_id);\n"                      \
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_created_at ON sync_outbox(created_at);\n"                              \
    "CREATE INDEX IF NOT EXISTS idx_user_session_daily_last_opened_at ON "                                             \
    "user_session_daily(last_opened_at);\n" LOOKUP_INDEXES

// Single statements for four of the non-unique indexes, each with its name, so that one can be
// handled by itself. They lack IF NOT EXISTS, so running one while its index exists is an error;
// the index must be absent or dropped first. Each must name the same table and column as the index
// of that name in the batches above: IF NOT EXISTS looks at the name alone, so a batch run later
// would accept a differing index without a word.
const std::array<PlainIndex, 4> item_plain_indexes = {{
    {"idx_media_item_type", "CREATE INDEX idx_media_item_type ON media_item(media_type)"},
    {"idx_media_item_title", "CREATE INDEX idx_media_item_title ON media_item(title)"},
    {"idx_movie_item_release_year", "CREATE INDEX idx_movie_item_release_year ON movie_item(release_year)"},
    {"idx_playlist_media_playlist", "CREATE INDEX idx_playlist_media_playlist ON playlist_media(playlist_id)"},
}};

// The same text that the core batch pastes in, so a table made from it under another name gets
// identical columns, defaults and checks. Indexes and triggers are not part of the body; they
// belong to one table, go when it is dropped, and have to be created again for a replacement.
const std::string_view media_item_columns = MEDIA_ITEM_COLUMNS;
// The column order is part of what this string promises: a copy by INSERT ... SELECT * pairs
// columns by position, not by name, so a column put in the middle would shift the values after it.
// The foreign key names media_item itself, whatever name the new table gets. The checks look at
// one column each: lifecycle_state 'paused' together with finished = 1 passes, so keeping the
// state and the three flags in step is left to the code that writes the rows.
const std::string_view anime_item_columns = ANIME_ITEM_COLUMNS;

// Separate from the core batch, which does not create this table, so the record of applied
// migrations can exist before any of the catalog's own tables. The primary key lets each version
// number be recorded once, and the unique index does the same for each name: a second row for
// version 3, or a new version under a used name, fails. checksum may be NULL, so a row without one
// is valid. Both statements can be run again without effect.
const std::string_view migration_table_batch =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "  version INTEGER PRIMARY KEY NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  checksum TEXT,\n"
    "  applied_at TEXT NOT NULL\n"
    ");\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_schema_migrations_name ON schema_migrations(name);\n";

// Builds 13 tables, then their indexes, which need the tables to exist. An existing table is
// skipped whole, so a column added here reaches new files only; existing ones need a migration
// that adds it. Most foreign keys are RESTRICT: with enforcement on, an item's edge, its reminders
// and its series, movie or OVA row must be deleted before its media_item row, and a playlist's
// edges before the playlist. The exception is ova_item.related_series_id, which becomes NULL when
// the series goes. notification_event.anime_id points at media_item, not at anime_item.
const std::string_view core_batch =
    "CREATE TABLE IF NOT EXISTS playlist (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  title TEXT NOT NULL,\n"
    "  image_src TEXT NOT NULL,\n"
    "  is_system_root INTEGER NOT NULL DEFAULT 0 CHECK (is_system_root IN (0, 1)),\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  deleted_at TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS media_item " MEDIA_ITEM_COLUMNS ";\n"
    "CREATE TABLE IF NOT EXISTS anime_item " ANIME_ITEM_COLUMNS ";\n"
    "CREATE TABLE IF NOT EXISTS image_asset (\n"
    "  fingerprint TEXT PRIMARY KEY NOT NULL,\n"
    "  mime_type TEXT NOT NULL,\n"
    "  file_extension TEXT NOT NULL,\n"
    "  relative_path TEXT NOT NULL,\n"
    "  byte_size INTEGER NOT NULL,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS notification_event (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  kind TEXT NOT NULL,\n"
    "  anime_id TEXT NOT NULL REFERENCES media_item(id) ON UPDATE CASCADE ON DELETE RESTRICT,\n"
    "  local_day TEXT NOT NULL,\n"
    "  status TEXT NOT NULL CHECK (status IN ('pending', 'attended')),\n"
    "  title_snapshot TEXT NOT NULL,\n"
    "  image_src_snapshot TEXT NOT NULL,\n"
    "  source_snapshot TEXT NOT NULL DEFAULT '',\n"
    "  first_eligible_at TEXT NOT NULL,\n"
    "  last_notified_at TEXT,\n"
    "  notified_count INTEGER NOT NULL DEFAULT 0,\n"
    "  attended_at TEXT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS movie_item (\n"
    "  id TEXT PRIMARY KEY NOT NULL REFERENCES media_item(id) ON UPDATE CASCADE ON DELETE RESTRICT,\n"
    "  duration_minutes INTEGER,\n"
    "  release_year INTEGER,\n"
    "  saga TEXT,\n"
    "  chronology_note TEXT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  deleted_at TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS ova_item (\n"
    "  id TEXT PRIMARY KEY NOT NULL REFERENCES media_item(id) ON UPDATE CASCADE ON DELETE RESTRICT,\n"
    "  episode_count INTEGER,\n"
    "  related_series_id TEXT REFERENCES media_item(id) ON UPDATE CASCADE ON DELETE SET NULL,\n"
    "  season_label TEXT,\n"
    "  chronology_note TEXT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  deleted_at TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS playlist_media (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  playlist_id TEXT NOT NULL REFERENCES playlist(id) ON UPDATE CASCADE ON DELETE RESTRICT,\n"
    "  media_item_id TEXT NOT NULL REFERENCES media_item(id) ON UPDATE CASCADE ON DELETE RESTRICT,\n"
    "  sort_order INTEGER NOT NULL DEFAULT 0,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  deleted_at TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS playlist_hierarchy (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  parent_playlist_id TEXT NOT NULL REFERENCES playlist(id) ON UPDATE CASCADE ON DELETE RESTRICT,\n"
    "  child_playlist_id TEXT NOT NULL REFERENCES playlist(id) ON UPDATE CASCADE ON DELETE RESTRICT,\n"
    "  sort_order INTEGER NOT NULL DEFAULT 0,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  deleted_at TEXT,\n"
    "  CHECK (parent_playlist_id <> child_playlist_id)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS sync_outbox (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  entity_type TEXT NOT NULL,\n"
    "  entity_id TEXT NOT NULL,\n"
    "  op_type TEXT NOT NULL CHECK (op_type IN ('upsert', 'delete')),\n"
    "  schema_version INTEGER NOT NULL DEFAULT 1,\n"
    "  payload_json TEXT NOT NULL,\n"
    "  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'sending', 'error', 'done')),\n"
    "  attempt_count INTEGER NOT NULL DEFAULT 0,\n"
    "  next_attempt_at TEXT,\n"
    "  last_error TEXT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS sync_cursor (\n"
    "  collection TEXT PRIMARY KEY NOT NULL,\n"
    "  last_remote_cursor TEXT,\n"
    "  last_pulled_at TEXT,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS app_state (\n"
    "  key TEXT PRIMARY KEY NOT NULL,\n"
    "  value_json TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS user_session_daily (\n"
    "  local_day TEXT PRIMARY KEY NOT NULL,\n"
    "  first_opened_at TEXT NOT NULL,\n"
    "  last_opened_at TEXT NOT NULL,\n"
    "  open_count INTEGER NOT NULL DEFAULT 1,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n" INDEXES_BEFORE_COMPLETION_DAY INDEXES_AFTER_COMPLETION_DAY;

// The full set of 36 indexes on the catalog tables: the core batch's 35 plus the one on the
// completion day, so it needs every table and that column in place. Each statement has IF NOT
// EXISTS, so the batch can be repeated and creates only what is absent, for example the indexes
// lost when a table was dropped and rebuilt. An index whose definition changes under the same name
// is not replaced; it has to be dropped first.
const std::string_view index_batch = INDEXES_BEFORE_COMPLETION_DAY COMPLETION_DAY_INDEX INDEXES_AFTER_COMPLETION_DAY;

// The completion-day index by itself, for use right after the column appears, without going
// through the other 35. Running the whole index batch afterwards is harmless, because it finds the
// name taken and skips it.
const std::string_view completed_local_day_index = COMPLETION_DAY_INDEX;

// The body of both cycle guards: refuse an edge onto itself, or one whose
// child is already an ancestor of its parent through the active edges
// (`extra` narrows the edges walked). The walk uses UNION, which drops ids
// already visited: each playlist is visited at most once, so the walk ends
// even on a cycle that another tool wrote, and shared ancestors do not
// multiply the work.
#define CYCLE_GUARD_BODY(extra)                                                                                        \
    "  SELECT RAISE(ABORT, 'PLAYLIST_HIERARCHY_CYCLE')\n"                                                              \
    "  WHERE NEW.parent_playlist_id = NEW.child_playlist_id\n"                                                         \
    "     OR EXISTS (\n"                                                                                               \
    "       WITH RECURSIVE ancestors(id) AS (\n"                                                                       \
    "         SELECT NEW.parent_playlist_id\n"                                                                         \
    "         UNION\n"                                                                                                 \
    "         SELECT h.parent_playlist_id\n"                                                                           \
    "         FROM playlist_hierarchy h JOIN ancestors a ON h.child_playlist_id = a.id\n"                              \
    "         WHERE h.deleted_at IS NULL" extra "\n"                                                                   \
    "       )\n"                                                                                                       \
    "       SELECT 1 FROM ancestors WHERE id = NEW.child_playlist_id\n"                                                \
    "     );\n"

// ABORT undoes the failing statement but leaves an open transaction open. The single-root guards
// ignore deleted_at, so any stored root blocks a second. The edge guards check active edges only,
// and watch deleted_at so that reviving a soft-deleted edge is checked like an insert. With edges
// A to B and B to C, inserting C to A walks up from C through B to A, finds the new child and
// aborts. The update guard leaves the edge's old row out of the walk: otherwise turning a lone A
// to B into B to A would be refused because of itself.
const std::string_view trigger_batch =
    "CREATE TRIGGER IF NOT EXISTS playlist_prevent_delete_root\n"
    "BEFORE DELETE ON playlist\n"
    "FOR EACH ROW WHEN OLD.is_system_root = 1\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'ROOT_PLAYLIST_IMMUTABLE');\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS playlist_prevent_soft_delete_root\n"
    "BEFORE UPDATE OF deleted_at ON playlist\n"
    "FOR EACH ROW WHEN OLD.is_system_root = 1 AND NEW.deleted_at IS NOT NULL\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'ROOT_PLAYLIST_IMMUTABLE');\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS playlist_single_root_guard_insert\n"
    "BEFORE INSERT ON playlist\n"
    "FOR EACH ROW WHEN NEW.is_system_root = 1\n"
    "  AND EXISTS (SELECT 1 FROM playlist WHERE is_system_root = 1)\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'ONLY_ONE_SYSTEM_ROOT_ALLOWED');\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS playlist_single_root_guard_update\n"
    "BEFORE UPDATE OF is_system_root ON playlist\n"
    "FOR EACH ROW WHEN NEW.is_system_root = 1 AND OLD.is_system_root <> 1\n"
    "  AND EXISTS (SELECT 1 FROM playlist WHERE is_system_root = 1 AND id <> OLD.id)\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'ONLY_ONE_SYSTEM_ROOT_ALLOWED');\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS playlist_prevent_root_reparent_insert\n"
    "BEFORE INSERT ON playlist_hierarchy\n"
    "FOR EACH ROW WHEN NEW.deleted_at IS NULL\n"
    "  AND EXISTS (SELECT 1 FROM playlist WHERE id = NEW.child_playlist_id AND is_system_root = 1)\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'ROOT_PLAYLIST_CANNOT_BE_CHILD');\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS playlist_prevent_root_reparent_update\n"
    "BEFORE UPDATE OF child_playlist_id, deleted_at ON playlist_hierarchy\n"
    "FOR EACH ROW WHEN NEW.deleted_at IS NULL\n"
    "  AND EXISTS (SELECT 1 FROM playlist WHERE id = NEW.child_playlist_id AND is_system_root = 1)\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'ROOT_PLAYLIST_CANNOT_BE_CHILD');\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS playlist_hierarchy_prevent_cycle_insert\n"
    "BEFORE INSERT ON playlist_hierarchy\n"
    "FOR EACH ROW WHEN NEW.deleted_at IS NULL\n"
    "BEGIN\n" CYCLE_GUARD_BODY(
        "") "END;\n"
            "CREATE TRIGGER IF NOT EXISTS playlist_hierarchy_prevent_cycle_update\n"
            "BEFORE UPDATE OF parent_playlist_id, child_playlist_id, deleted_at ON playlist_hierarchy\n"
            "FOR EACH ROW WHEN NEW.deleted_at IS NULL\n"
            "BEGIN\n" CYCLE_GUARD_BODY(" AND h.id <> OLD.id") "END;\n";

// Each entry is a kind, a colon and a name: 14 tables, 37 indexes and 8 triggers, 59 in all. The
// indexes are the 36 of the index batch and the one on schema_migrations; those that SQLite makes
// by itself for primary keys are not listed. Change the array size together with the entries: one
// too many does not compile, but one too few compiles and leaves an empty string at the end. A
// misspelt name is not caught by the compiler either, so copy it from the CREATE statement.
const std::array<std::string_view, 59> objects = {
    "table:schema_migrations",
    "table:playlist",
    "table:media_item",
    "table:anime_item",
    "table:image_asset",
    "table:notification_event",
    "table:movie_item",
    "table:ova_item",
    "table:playlist_media",
    "table:playlist_hierarchy",
    "table:sync_outbox",
    "table:sync_cursor",
    "table:app_state",
    "table:user_session_daily",
    "index:uq_schema_migrations_name",
    "index:idx_playlist_title",
    "index:idx_playlist_updated_at",
    "index:idx_playlist_deleted_at",
    "index:idx_media_item_type",
    "index:idx_media_item_title",
    "index:idx_media_item_updated_at",
    "index:idx_media_item_deleted_at",
    "index:idx_anime_item_updated_at",
    "index:idx_anime_item_deleted_at",
    "index:idx_anime_item_completed_local_day",
    "index:idx_image_asset_updated_at",
    "index:idx_notification_event_local_day",
    "index:idx_notification_event_status",
    "index:uq_notification_event_kind_anime_day",
    "index:idx_movie_item_release_year",
    "index:idx_movie_item_updated_at",
    "index:idx_movie_item_deleted_at",
    "index:idx_ova_item_related_series",
    "index:idx_ova_item_updated_at",
    "index:idx_ova_item_deleted_at",
    "index:idx_playlist_media_playlist",
    "index:idx_playlist_media_updated_at",
    "index:idx_playlist_media_deleted_at",
    "index:uq_playlist_media_pair_active",
    "index:uq_playlist_media_single_playlist_active",
    "index:idx_playlist_hierarchy_parent",
    "index:idx_playlist_hierarchy_child",
    "index:idx_playlist_hierarchy_updated_at",
    "index:idx_playlist_hierarchy_deleted_at",
    "index:uq_playlist_hierarchy_edge_active",
    "index:idx_sync_outbox_status_next_attempt",
    "index:idx_sync_outbox_entity",
    "index:idx_sync_outbox_created_at",
    "index:idx_user_session_daily_last_opened_at",
    "index:idx_playlist_media_media_item",
    "index:idx_notification_event_anime",
    "trigger:playlist_prevent_delete_root",
    "trigger:playlist_prevent_soft_delete_root",
    "trigger:playlist_single_root_guard_insert",
    "trigger:playlist_single_root_guard_update",
    "trigger:playlist_prevent_root_reparent_insert",
    "trigger:playlist_prevent_root_reparent_update",
    "trigger:playlist_hierarchy_prevent_cycle_insert",
    "trigger:playlist_hierarchy_prevent_cycle_update",
};

}  // namespace brivanta::catalog_db::schema
