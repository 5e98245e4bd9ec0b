#pragma once

// The stored progress of the series a reminder command concerns, for its
// answer: the page takes these values into its cards in place of guessing
// what the command did to them. A command watches which series rows it
// writes (SeriesWriteWatch); its answer then carries those series and every
// series a listed reminder refers to.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/dto.hpp"

namespace brivanta::reminders {

// Notes the series rows (anime_item) written on a connection while it lives,
// through the connection's update hook, so that a writer added later is
// covered without telling anyone.
class SeriesWriteWatch {
public:
    explicit SeriesWriteWatch(catalog_db::CatalogConnection& db);
    ~SeriesWriteWatch();
    SeriesWriteWatch(const SeriesWriteWatch&) = delete;
    SeriesWriteWatch& operator=(const SeriesWriteWatch&) = delete;

    // The row ids of the written series rows, each once, in writing order.
    const std::vector<std::int64_t>& written() const { return m_written; }

private:
    static void on_write(void* self, int op, const char* database, const char* table, long long rowid);

    catalog_db::CatalogConnection& m_db;
    std::vector<std::int64_t> m_written;
};

// The progress card fields of every series the watch saw written and of every
// series a pending or attended reminder refers to, by series id, as a
// catalog load shows them.
Result<std::map<std::string, catalog_db::CardFormStateDto>> read_series_states(catalog_db::CatalogConnection& db,
                                                                               const SeriesWriteWatch& watch);

}  // namespace brivanta::reminders
