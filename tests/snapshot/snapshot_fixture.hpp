#pragma once

// A catalog on a real data root (see CatalogTest) driven through the command
// dispatcher, with small builders of snapshots and pictures.

#include <gtest/gtest.h>

#include <string>

#include "catalog_db/commands.hpp"
#include "catalog_db/dto_json.hpp"
#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/image_store.hpp"
#include "commands/dispatcher.hpp"
#include "common/base64.hpp"
#include "common/bytes.hpp"
#include "support/catalog_fixture.hpp"
#include "support/command_table.hpp"
#include "support/image_index_guard.hpp"

namespace brivanta::testing {

class SnapshotTest : public CatalogTest {
protected:
    // Every test starts with an empty index, as a fresh process would.
    FreshImageIndex fresh_index;

    commands::CommandTable commands = command_table({catalog_db::register_snapshot_commands});

    std::filesystem::path images() const { return root() / "images"; }

    catalog_db::ImageStore store() const { return catalog_db::image_store_new(db_path(), images()); }

    // Runs a command with its argument object; the answer's JSON text.
    commands::Answer call(std::string_view name, const std::string& args_json = "{}") {
        auto answer = commands::dispatch_command(commands, name, args_json, app);
        if (!answer) {
            ADD_FAILURE() << "no command " << name;
            return {false, ""};
        }
        return *answer;
    }

    catalog_db::CatalogSnapshotDto load() {
        commands::Answer answer = call("catalog_load_snapshot");
        EXPECT_TRUE(answer.ok) << answer.json;
        return parse_snapshot(answer.json);
    }

    // Saves and returns the stored snapshot; `answer` gets the raw answer.
    catalog_db::CatalogSnapshotDto persist(const catalog_db::CatalogSnapshotDto& snapshot,
                                           commands::Answer* answer = nullptr) {
        commands::Answer got = call("catalog_persist_snapshot",
                                    R"({"snapshot":)" + catalog_db::serialize_catalog_snapshot(snapshot) + "}");
        if (answer)
            *answer = got;
        else
            EXPECT_TRUE(got.ok) << got.json;
        return got.ok ? parse_snapshot(got.json) : catalog_db::CatalogSnapshotDto{};
    }

    static catalog_db::CatalogSnapshotDto parse_snapshot(const std::string& text) {
        auto value = json::parse(text);
        if (!value) {
            ADD_FAILURE() << value.error();
            return {};
        }
        auto snapshot = catalog_db::deserialize_catalog_snapshot(*value);
        if (!snapshot) ADD_FAILURE() << snapshot.error();
        return snapshot.value_or(catalog_db::CatalogSnapshotDto{});
    }

    // The rejection text of a failed answer up to its stack trace.
    static std::string rejection(const commands::Answer& answer) {
        EXPECT_FALSE(answer.ok) << answer.json;
        auto value = json::parse(answer.json);
        if (!value || !value->is_string()) return "<not a text: " + answer.json + ">";
        const std::string& text = value->as_string();
        return text.substr(0, text.find("\n\nStack backtrace:"));
    }
};

inline std::string data_url(std::string_view mime_type, ByteView bytes) {
    return "data:" + std::string(mime_type) + ";base64," + base64::encode(bytes);
}

// A whole GIF of one pixel of grey `shade`: the smallest picture the store
// takes as it is received.
inline Bytes tiny_gif(std::uint8_t shade = 0) {
    return {'G',  'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, shade, shade, shade, 0xff, 0xff,
            0xff, 0x2c, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44,  0x01,  0,     0x3b};
}

// A snapshot node and its card.
inline catalog_db::CatalogNodeDto node(std::string id, std::string kind, std::string title, std::string image = "") {
    return {std::move(id), std::move(kind), std::move(title), std::move(image)};
}

}  // namespace brivanta::testing
