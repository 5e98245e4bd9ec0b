// A catalog on a disk that takes no writes, full or mounted read-only, on a
// real tmpfs: it still loads as stored, every save is refused in plain words,
// and the stored catalog stays as it was.

#include "snapshot/snapshot_fixture.hpp"
#include "support/private_mounts.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::data_url;
using brivanta::testing::node;

namespace {

CatalogSnapshotDto catalog_with_picture(std::string title, Bytes picture) {
    CatalogSnapshotDto s;
    s.nodes_by_id = {{"home", node("home", "playlist", "home")},
                     {"s1", node("s1", "anime", std::move(title), data_url("image/gif", picture))}};
    s.children_by_playlist_id = {{"home", {"s1"}}};
    s.parent_by_id = {{"home", std::nullopt}, {"s1", "home"}};
    s.current_path = {"home"};
    s.details_by_id = {{"s1", default_card_form_state()}};
    return s;
}

const Bytes old_picture = brivanta::testing::tiny_gif(1);
const Bytes new_picture = brivanta::testing::tiny_gif(2);

enum class Fault { full, read_only };

const char* part_of(Fault fault) { return fault == Fault::full ? "full disk" : "read-only disk"; }

// A load's answer without the reason it gives for a catalog opened read-only.
std::string without_read_only_reason(std::string text) {
    if (const auto at = text.find(",\"readOnlyReason\":"); at != std::string::npos)
        text.erase(at, text.size() - 1 - at);
    return text;
}

}  // namespace

class DiskFault : public brivanta::testing::SnapshotTest {
protected:
    // In a child with its own mounts: saves the old catalog on a small tmpfs,
    // breaks the disk, then answers [load before, load, save, store picture,
    // load again], each the answer's JSON or rejection text.
    std::vector<std::string> run(Fault fault) {
        auto texts = brivanta::testing::run_with_private_mounts(
            part_of(fault), handed_down(), [&]() -> std::vector<std::string> {
                if (!brivanta::testing::mount_tmpfs(root(), 1024)) return {"<cannot mount tmpfs>"};
                commands::Answer saved = call(
                    "catalog_persist_snapshot",
                    R"({"snapshot":)" + serialize_catalog_snapshot(catalog_with_picture("Old", old_picture)) + "}");
                if (!saved.ok) return {"<cannot save: " + saved.json + ">"};
                commands::Answer stored = call("catalog_load_snapshot");
                if (fault == Fault::full) brivanta::testing::fill_disk(root());
                if (fault == Fault::read_only && !brivanta::testing::remount_read_only(root()))
                    return {"<cannot remount>"};
                auto text = [this](const commands::Answer& answer) {
                    return answer.ok ? answer.json : "error: " + rejection(answer);
                };
                brivanta::testing::FreshImageIndex::reset();
                std::vector<std::string> out{text(stored), text(call("catalog_load_snapshot"))};
                out.push_back(text(call(
                    "catalog_persist_snapshot",
                    R"({"snapshot":)" + serialize_catalog_snapshot(catalog_with_picture("New", new_picture)) + "}")));
                out.push_back(text(call("catalog_store_image_data_url",
                                        R"({"imageDataUrl":")" + data_url("image/gif", new_picture) + R"("})")));
                out.push_back(text(call("catalog_load_snapshot")));
                return out;
            });
        if (!texts) return {};
        return *texts;
    }

    // What the child needs to work in this test's folder.
    std::vector<std::string> handed_down() const { return {"BRIVANTA_TEST_FOLDER=" + dir.path().string()}; }
};

TEST_F(DiskFault, CatalogStillLoadsAndSavesAreRefusedInPlainWords) {
    struct Case {
        Fault fault;
        std::string reason;
    };
    for (const Case& c : {Case{Fault::full, "the disk is full"}, Case{Fault::read_only, "the folder is read-only"}}) {
        // A child runs its own case only.
        if (!brivanta::testing::child_part().empty() && brivanta::testing::child_part() != part_of(c.fault)) continue;
        SCOPED_TRACE(c.reason);
        std::vector<std::string> texts = run(c.fault);
        if (texts.empty()) GTEST_SKIP() << "no user namespaces here to mount a tmpfs in";
        ASSERT_EQ(texts.size(), 5u) << (texts.empty() ? "" : texts[0]);
        ASSERT_FALSE(texts[0].starts_with("error")) << texts[0];
        EXPECT_EQ(without_read_only_reason(texts[1]), without_read_only_reason(texts[0]));
        // A folder that takes no writes opens the catalog read-only, and the
        // load says why (a full disk may still open it for writing).
        if (c.fault == Fault::read_only) {
            EXPECT_TRUE(texts[1].ends_with(R"(,"readOnlyReason":")" + c.reason + "\"}")) << texts[1];
        }

        // A full disk may still open the catalog for writing; the save then
        // fails at its first write and says why before the engine's words.
        EXPECT_TRUE(texts[2].starts_with("error: catalog_persist_snapshot failed: cannot save catalog: " + c.reason +
                                         " (the stored catalog stays as it was)"))
            << texts[2];
        EXPECT_TRUE(texts[3].starts_with("error: catalog_store_image_data_url failed: cannot store image: " + c.reason +
                                         " (the stored catalog stays as it was)"))
            << texts[3];
        EXPECT_EQ(texts[4], texts[1]);
    }
}

TEST_F(DiskFault, MissingCatalogOnReadOnlyFolderSaysWhy) {
    auto texts = brivanta::testing::run_with_private_mounts(
        "read-only folder", handed_down(), [&]() -> std::vector<std::string> {
            if (!brivanta::testing::mount_tmpfs(root(), 64) || !brivanta::testing::remount_read_only(root()))
                return {"<cannot mount>"};
            commands::Answer answer = call("catalog_load_snapshot");
            return {answer.ok ? answer.json : rejection(answer)};
        });
    if (!texts) GTEST_SKIP() << "no user namespaces here to mount a tmpfs in";
    ASSERT_EQ(texts->size(), 1u);
    EXPECT_EQ(texts->front(), "catalog_load_snapshot failed: cannot open catalog db at '" + db_path().string() +
                                  "': unable to open database file (the folder is read-only)");
}
