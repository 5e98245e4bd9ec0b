// The exact answer of catalog_load_snapshot for a catalog that takes every road
// of the build (tests/fixtures/snapshot_load): the page parses these bytes, so
// a faster load must give them unchanged, key order and escapes included.

#include <fstream>
#include <sstream>

#include "snapshot/snapshot_fixture.hpp"

using brivanta::testing::exec;

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/snapshot_load/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

class SnapshotLoadAnswer : public brivanta::testing::SnapshotTest {};

TEST_F(SnapshotLoadAnswer, IsTheStoredAnswerByteForByte) {
    const std::string expected = fixture("answer.json");
    ASSERT_FALSE(expected.empty());
    {
        brivanta::catalog_db::CatalogConnection connection = open_migrated();
        exec(connection, fixture("catalog.sql"));
    }
    for (int load = 0; load < 2; ++load) {
        brivanta::commands::Answer answer = call("catalog_load_snapshot");
        ASSERT_TRUE(answer.ok) << answer.json;
        if (answer.json != expected) {
            const std::string written = ::testing::TempDir() + "snapshot_load_answer.json";
            std::ofstream(written, std::ios::binary) << answer.json;
            FAIL() << "the answer differs from tests/fixtures/snapshot_load/answer.json; it is in " << written;
        }
    }
}
