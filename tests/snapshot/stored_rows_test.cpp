// The rows a save keeps of each table: read back as they were put, whatever
// was written, replaced or erased since, and equal whenever their contents are.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalog_db/services/stored_catalog.hpp"

using namespace brivanta::catalog_db;

namespace {

// The rows of a table as plain values, in id order.
std::map<std::string, std::vector<std::string>> contents(const StoredRows& rows) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [id, row] : rows) {
        // Indexing the map creates an empty list for an id not seen before, so finding cells
        // already there means the iteration gave the same id twice.
        std::vector<std::string>& cells = out[std::string(id)];
        EXPECT_TRUE(cells.empty()) << "row " << id << " listed twice";
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Cell cell = row[i];
            // The kind leads the text because a NULL and an empty text agree in both integer and
            // text, and would otherwise compare as equal.
            cells.push_back(std::to_string(static_cast<int>(cell.kind)) + ":" + std::to_string(cell.integer) + ":" +
                            std::string(cell.text));
        }
    }
    return out;
}

TEST(StoredRows, CellsReadBackAsBindingStoresThem) {
    StoredRows rows;
    const std::string not_utf8 = "caf\xe9";
    const std::string long_text(5000, 'x');
    rows.put("a", {nullptr, 7, "text", not_utf8, long_text, std::string()});
    const StoredRow row = rows.find("a");
    ASSERT_TRUE(row);
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[0], (Cell{Cell::Kind::Null, 0, {}}));
    EXPECT_EQ(row[1], (Cell{Cell::Kind::Integer, 7, {}}));
    EXPECT_EQ(row[2], (Cell{Cell::Kind::Text, 0, "text"}));
    // Not UTF-8: never equal to anything a save would write.
    EXPECT_EQ(row[3], (Cell{Cell::Kind::Other, 0, not_utf8}));
    EXPECT_FALSE(cell_equals(row[3], not_utf8));
    EXPECT_EQ(row[4].text, long_text);
    EXPECT_EQ(row[5], (Cell{Cell::Kind::Text, 0, ""}));
    // The values are the very ones that were put, yet the single cell that is not UTF-8 makes the
    // whole row unequal. Row "c" below leaves that cell out so that a match is possible.
    EXPECT_FALSE(row.equals({nullptr, 7, "text", not_utf8, long_text, ""}));
    rows.put("c", {nullptr, 7, "text"});
    EXPECT_TRUE(rows.find("c").equals({nullptr, 7, "text"}));
    EXPECT_FALSE(rows.find("c").equals({nullptr, 7})) << "a shorter row is another row";
    EXPECT_FALSE(rows.find("c").equals({nullptr, "7", "text"}));
    EXPECT_FALSE(rows.find("b"));
    // A missing row differs from a row without cells: comparing it with an empty list is false,
    // not a match of nothing with nothing.
    EXPECT_FALSE(rows.find("b").equals({}));
}

TEST(StoredRows, CellsTakenBeforeStayValidWhileTheTableGrows) {
    StoredRows rows;
    rows.put("first", {"the first text, long enough to live outside any small buffer", 1});
    // Held across the 20000 puts below and the replacement of its own row, so its text must
    // survive both.
    const Cell taken = rows.find("first")[0];
    for (int i = 0; i < 20000; ++i)
        rows.put("row-" + std::to_string(i), {"a row that fills blocks " + std::to_string(i), i});
    // Replaced while its old cells are still in use, from its own old cells.
    const StoredRow old = rows.find("first");
    // The second cell is read from the row being replaced, so the put must not lose the old text
    // before it has stored the new row.
    const Cell cells[] = {cell_of("replaced"), old[0]};
    rows.put("first", cells);

    EXPECT_EQ(taken.text, "the first text, long enough to live outside any small buffer");
    EXPECT_EQ(rows.find("first")[0].text, "replaced");
    EXPECT_EQ(rows.find("first")[1].text, taken.text);
    // 20000 filler rows plus "first", which was replaced and so counts once.
    EXPECT_EQ(rows.size(), 20001u);
    EXPECT_TRUE(rows.find("row-19999").equals({"a row that fills blocks 19999", 19999}));
}

TEST(StoredRows, ReplacedErasedAndChangedRowsReadAsIfPutAfresh) {
    StoredRows rows;
    for (int i = 0; i < 1000; ++i) rows.put(std::to_string(i), {i, "value " + std::to_string(i)});
    for (int i = 0; i < 1000; i += 2) rows.put(std::to_string(i), {i, "changed " + std::to_string(i)});
    for (int i = 0; i < 1000; i += 3) EXPECT_TRUE(rows.erase(std::to_string(i)));
    EXPECT_FALSE(rows.erase("0")) << "erased twice";
    // The first cell still equals the id as a number here, so this drops ids such as 25 by their
    // text and id 7 by its cell.
    rows.erase_if([](std::string_view id, const StoredRow& row) { return id.ends_with('5') || row[0].integer == 7; });
    // Erased rows come back in the places their erasure freed.
    for (int i = 0; i < 1000; i += 9) rows.put(std::to_string(i), {i, "back " + std::to_string(i)});
    // Row 1 escaped every step above and still holds 1 and "value 1". The changes made through
    // this handle must show up in the table itself.
    StoredRow seven = rows.find("1");
    seven.set_integer(0, 70);
    seven.set_null(1);

    StoredRows fresh;
    // Filled from the highest id down and without any erasure, so equality can depend neither on
    // the order of the puts nor on a table's past.
    for (int i = 999; i >= 0; --i) {
        const std::string id = std::to_string(i);
        // Multiples of 9 must be tested first, since they also match the erasure rules: 45 was
        // erased as a multiple of 3 but came back, while 15 and 25 stayed away. Of the untouched
        // rest, 4 reads "changed 4" and 11 reads "value 11".
        if (i % 9 == 0)
            fresh.put(id, {i, "back " + id});
        else if (i % 3 == 0 || id.ends_with('5') || i == 7)
            continue;
        else if (i == 1)
            fresh.put(id, {70, nullptr});
        else
            fresh.put(id, {i, (i % 2 == 0 ? "changed " : "value ") + id});
    }
    EXPECT_EQ(contents(rows), contents(fresh));
    EXPECT_EQ(rows.size(), fresh.size());
    EXPECT_TRUE(rows == fresh);
    fresh.put("1", {70, ""});
    EXPECT_FALSE(rows == fresh) << "NULL and empty text are different cells";
}

TEST(StoredRows, ShrinkingKeepsEveryRow) {
    StoredRows rows;
    // Of the 20000 puts, 19500 replace an earlier row, so only 500 rows are live at the end, each
    // holding 39 and a hundred times 'n' from the last round.
    for (int round = 0; round < 40; ++round)
        for (int i = 0; i < 500; ++i)
            rows.put("id-" + std::to_string(i), {round, std::string(100, static_cast<char>('a' + round % 26))});
    rows.erase("id-3");
    const auto before = contents(rows);
    rows.shrink_if_sparse();
    EXPECT_EQ(contents(rows), before);
    // Putting the erased id back shows that the table still takes rows after the shrink, and
    // brings the 499 rows to 500.
    rows.put("id-3", {1, "again"});
    EXPECT_TRUE(rows.find("id-3").equals({1, "again"}));
    EXPECT_EQ(rows.size(), 500u);

    StoredRows moved = std::move(rows);
    // A moved-from table is expected to be empty and still answer lookups, which is more than the
    // valid but unspecified state that standard library types generally promise.
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(rows.find("id-3"));
    EXPECT_TRUE(moved.find("id-3").equals({1, "again"}));
}

}  // namespace
