// Kills a process in the middle of its saves, again and again, and checks what
// each kill leaves behind as the next start would find it.
//
// A helper process (this program again, started by exec with --helper) runs
// one kind of save in a loop through the program's own command bodies on a
// real data folder: the catalog with its pictures (alternating between two
// snapshots), the preferences (alternating between two records) or a
// wallpaper import. It gets SIGKILL after a random delay, from the start of
// its first save, drawn from up to twice one save's measured length: it dies
// in the first or the second save.
// Then the checks:
//   catalog      PRAGMA integrity_check is "ok", no foreign key is broken,
//                catalog_load_snapshot gives one of the two snapshots exactly,
//                and every picture it refers to is on the disk whole (its
//                bytes hash to its fingerprint);
//   preferences  the loaded preferences are the old or the new record, never
//                the defaults or a mix;
//   wallpaper    after the start-up clean-up, every listed wallpaper is a
//                whole JPEG (no partial or zero-byte file is listed).
//
// Usage: brivanta_crash_test [CATALOG_KILLS PREFERENCES_KILLS WALLPAPER_KILLS [SEED]]
//        brivanta_crash_test --helper KIND SAVES   (the helper; the folder in
//        BRIVANTA_CRASH_FOLDER, "ready" written to descriptor 3)
// Prints "crash test: N kills: catalog C, preferences P, wallpaper W; B broken"
// and exits non-zero when anything was broken.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalog_db/commands.hpp"
#include "catalog_db/dto_json.hpp"
#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/image_store.hpp"
#include "catalog_db/open.hpp"
#include "commands/dispatcher.hpp"
#include "common/base64.hpp"
#include "common/file_io.hpp"
#include "common/images/decode.hpp"
#include "common/images/encode.hpp"
#include "common/json.hpp"
#include "common/sha256.hpp"
#include "preferences/commands.hpp"
#include "preferences/preferences_file.hpp"
#include "preferences/wallpaper_gallery.hpp"
#include "support/command_table.hpp"
#include "support/fake_app.hpp"
#include "support/image_index_guard.hpp"
#include "support/temp_dir.hpp"

using namespace brivanta;
using catalog_db::CatalogSnapshotDto;

namespace {

using Clock = std::chrono::steady_clock;

// One data folder, with the program's command table and a stand-in for the
// running application; APPDATA points into the folder. In a helper, the
// folder is the one the test handed down.
constexpr const char* folder_variable = "BRIVANTA_CRASH_FOLDER";
struct Folder {
    testing::TempDir dir{testing::TempDir::FromParent{folder_variable}};
    testing::ScopedEnv appdata{"APPDATA", dir.path().string()};
    testing::FakeApp app;
    commands::CommandTable commands =
        testing::command_table({catalog_db::register_snapshot_commands, preferences::register_preference_commands});

    // The answer's JSON, or the rejection text behind "error: ".
    Result<std::string> call(std::string_view name, const std::string& args_json) {
        auto answer = commands::dispatch_command(commands, name, args_json, app);
        if (!answer) return fail("no command " + std::string(name));
        if (!answer->ok) return fail(answer->json.substr(0, 400));
        return answer->json;
    }
};

std::string data_url(std::string_view mime_type, ByteView bytes) {
    return "data:" + std::string(mime_type) + ";base64," + base64::encode(bytes);
}

// A picture of noise (which no encoder shrinks), `seed` making each distinct.
images::Image noise(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    images::Image image = images::make_image({width, height}, 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width * 4; ++x) {
            seed = seed * 1103515245u + 12345u;
            image.row(y)[x] = (x % 4 == 3) ? 255 : static_cast<std::uint8_t>(seed >> 24);
        }
    return image;
}

// A catalog of a few playlists and many series and movies; `variant` 1 moves,
// renames, drops and adds nodes and swaps most pictures for others, so that a
// save from one to the other writes and collects picture files.
CatalogSnapshotDto sample_catalog(int variant, const std::vector<std::string>& pictures) {
    CatalogSnapshotDto s;
    auto add = [&](std::string id, std::string kind, std::string title, std::string parent, std::string image = "") {
        s.nodes_by_id[id] = {id, kind, std::move(title), std::move(image)};
        s.parent_by_id[id] = parent;
        s.children_by_playlist_id[parent].push_back(id);
        if (kind == "playlist") {
            s.children_by_playlist_id[id];
        } else {
            catalog_db::CardFormStateDto card =
                kind == "movie" ? catalog_db::CardFormStateDto{} : catalog_db::default_card_form_state();
            card.name = s.nodes_by_id[id].title;
            card.platform = "0";
            card.current_cap = std::to_string(id.size() + variant);
            s.details_by_id[id] = std::move(card);
        }
    };
    s.nodes_by_id["home"] = {"home", "playlist", "home", ""};
    s.parent_by_id["home"] = std::nullopt;
    s.children_by_playlist_id["home"];
    for (int p = 0; p < 4; ++p) add("p" + std::to_string(p), "playlist", "List " + std::to_string(p), "home");
    for (int i = 0; i < 120; ++i) {
        if (variant == 1 && i % 7 == 3) continue;  // dropped in the other catalog
        std::string parent = "p" + std::to_string((i + (variant == 1 && i % 5 == 0 ? 1 : 0)) % 4);
        std::string image;
        if (i % 15 == 0) image = pictures[(i / 15 + variant * 5) % pictures.size()];
        std::string title = "Series " + std::to_string(i) + (variant == 1 && i % 3 == 0 ? " (renamed)" : "");
        add("s" + std::to_string(i), i % 4 == 0 ? "movie" : "anime", title, parent, image);
    }
    if (variant == 1)
        for (int i = 0; i < 10; ++i) add("n" + std::to_string(i), "ova", "New " + std::to_string(i), "p2");
    s.current_path = variant == 0 ? std::vector<std::string>{"home"} : std::vector<std::string>{"home", "p1"};
    return s;
}

std::string persist_args(const CatalogSnapshotDto& snapshot) {
    return R"({"snapshot":)" + catalog_db::serialize_catalog_snapshot(snapshot) + "}";
}

// What a fresh start would load: the start-up clean-up, an empty picture
// index, then catalog_load_snapshot.
Result<CatalogSnapshotDto> load_as_after_start(Folder& folder) {
    (void)catalog_db::remove_image_write_leftovers(folder.app);
    brivanta::testing::FreshImageIndex::reset();
    std::string text = TRY(folder.call("catalog_load_snapshot", "{}"));
    auto value = TRY(json::parse(text));
    return catalog_db::deserialize_catalog_snapshot(value);
}

// The first column of the first row of each row of `sql`, as text.
Result<std::vector<std::string>> column_texts(catalog_db::CatalogConnection& connection, std::string_view sql) {
    return catalog_db::db_select_all(connection, sql, {}, {"", "", ""},
                                     [](const catalog_db::Row& row) { return catalog_db::db_row_get_text(row, 0); });
}

// What is wrong with the catalog folder now, or nothing.
std::optional<std::string> check_catalog(Folder& folder, const std::vector<CatalogSnapshotDto>& expected,
                                         std::vector<int>& matched) {
    {
        auto connection = catalog_db::open_catalog_db(folder.app);
        if (!connection) return "cannot open: " + connection.error().message();
        auto integrity = column_texts(*connection, "PRAGMA integrity_check");
        if (!integrity) return "integrity_check failed: " + integrity.error().message();
        if (*integrity != std::vector<std::string>{"ok"}) return "integrity_check: " + integrity->front();
        auto broken_keys = catalog_db::db_select_all(*connection, "PRAGMA foreign_key_check", {}, {"", "", ""},
                                                     [](const catalog_db::Row&) -> Result<int> { return 0; });
        if (!broken_keys) return "foreign_key_check failed: " + broken_keys.error().message();
        if (!broken_keys->empty()) return std::to_string(broken_keys->size()) + " broken foreign keys";
    }
    auto loaded = load_as_after_start(folder);
    if (!loaded) return "load failed: " + loaded.error().message();

    // Every referenced picture is there, whole.
    for (const auto& [id, node] : loaded->nodes_by_id) {
        auto fingerprint = catalog_db::parse_image_reference(node.image_src);
        if (!fingerprint) continue;
        auto path = loaded->image_index_by_fingerprint.find(*fingerprint);
        if (path == loaded->image_index_by_fingerprint.end()) return "picture of " + id + " is not indexed";
        auto bytes = files::read_file(path->second);
        if (!bytes) return "picture of " + id + " cannot be read: " + bytes.error().message();
        if (sha256_hex(*bytes) != *fingerprint) return "picture of " + id + " is not whole";
    }
    CatalogSnapshotDto tables = *loaded;
    tables.image_index_by_fingerprint.clear();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (tables == expected[i]) {
            ++matched[i];
            return std::nullopt;
        }
    return std::string("the loaded catalog is neither the old nor the new one (a dropped picture shows as a "
                       "blanked reference)");
}

std::optional<std::string> check_preferences(Folder& folder, const std::vector<preferences::PreferencesFile>& expected,
                                             std::vector<int>& matched) {
    preferences::PreferencesFile loaded = preferences::load_preferences(folder.app);
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (loaded == expected[i]) {
            ++matched[i];
            return std::nullopt;
        }
    return "the loaded preferences are neither the old nor the new ones (language " + loaded.language + ")";
}

std::optional<std::string> check_wallpapers(Folder& folder, std::size_t& listed) {
    (void)preferences::remove_wallpaper_write_leftovers(folder.app);
    auto items = preferences::list_wallpaper_gallery(folder.app);
    if (!items) return "cannot list the gallery: " + items.error().message();
    for (const auto& item : *items) {
        auto bytes = files::read_file(item.absolute_path);
        if (!bytes) return "listed wallpaper " + item.id + " cannot be read: " + bytes.error().message();
        if (bytes->size() < 4 || static_cast<unsigned char>((*bytes)[bytes->size() - 2]) != 0xFF ||
            static_cast<unsigned char>((*bytes)[bytes->size() - 1]) != 0xD9)
            return "listed wallpaper " + item.id + " is partial (" + std::to_string(bytes->size()) + " bytes)";
        if (auto image = images::decode_image(as_bytes(*bytes)); !image)
            return "listed wallpaper " + item.id + " does not decode: " + image.error().message();
    }
    listed = items->size();
    return std::nullopt;
}

struct Tally {
    std::string name;
    int kills = 0;
    int broken = 0;
};

void report_broken(Tally& tally, int round, const std::string& what) {
    ++tally.broken;
    if (tally.broken <= 5) std::fprintf(stderr, "%s kill %d: %s\n", tally.name.c_str(), round, what.c_str());
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "crash test: cannot set up: %s\n", what.c_str());
    std::exit(2);
}

template <typename T>
T must(Result<T> result, std::string_view what) {
    if (!result) die(std::string(what) + ": " + result.error().message());
    return std::move(*result);
}

// A helper running `saves` saves of `kind` in `folder`, started by exec (a
// fork would copy whatever locks other threads held); its pid, and the
// descriptor on which it says it is ready, or -1 when it could not start.
struct Helper {
    pid_t pid = -1;
    int ready = -1;
};
Helper start_helper(const std::string& kind, Folder& folder, int saves) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    if (ready[1] == 3) {  // a dup2 onto itself would keep the close-on-exec mark
        const int moved = ::fcntl(ready[1], F_DUPFD_CLOEXEC, 4);
        ::close(ready[1]);
        ready[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    std::vector<std::string> args{"/proc/self/exe", "--helper", kind, std::to_string(saves)};
    std::vector<std::string> env{std::string(folder_variable) + "=" + folder.dir.path().string()};
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with(std::string(folder_variable) + "=")) env.emplace_back(*entry);
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts) out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    Helper helper;
    if (::posix_spawn(&helper.pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    helper.ready = ready[0];
    return helper;
}

// Waits until the helper has set up and is about to start its first save.
// False when it ended first.
bool wait_ready(Helper& helper) {
    char byte = 0;
    ssize_t n;
    while ((n = ::read(helper.ready, &byte, 1)) < 0 && errno == EINTR) {}
    ::close(helper.ready);
    return n == 1;
}

int wait_end(const Helper& helper) {
    int status = 0;
    while (::waitpid(helper.pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// Runs saves of `kind` in a helper until it is killed, which happens `delay`
// after it has started its first save. False when the helper ended by itself.
bool kill_mid_save(const std::string& kind, Folder& folder, Clock::duration delay) {
    Helper helper = start_helper(kind, folder, 100000);
    if (wait_ready(helper)) std::this_thread::sleep_for(delay);
    ::kill(helper.pid, SIGKILL);
    int status = wait_end(helper);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The mean length of one save in a helper like the ones killed later (a
// new process runs its first saves slower than a warm one).
Clock::duration measure(const std::string& kind, Folder& folder) {
    constexpr int saves = 4;
    Helper helper = start_helper(kind, folder, saves);
    if (!wait_ready(helper)) die("the " + kind + " helper did not start");
    auto start = Clock::now();
    int status = wait_end(helper);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the " + kind + " helper failed");
    return (Clock::now() - start) / saves;
}

// The arguments of the two catalog saves a helper alternates between.
std::vector<std::string> catalog_saves() {
    std::vector<std::string> pictures;
    for (std::uint32_t i = 0; i < 10; ++i)
        pictures.push_back(data_url("image/png", must(images::encode_png(noise(40 + i, 40, i)), "encode picture")));
    return {persist_args(sample_catalog(0, pictures)), persist_args(sample_catalog(1, pictures))};
}

// Two whole preference records: a save merges what it is given into what is
// stored.
std::vector<std::string> preference_inputs() {
    auto record = [](int frequency, std::string_view style, std::string_view image, bool glass) {
        return std::string(R"({"input":{"language":"es_mx","colorScheme":"oceanic","notificationsEnabled":true,)") +
               R"("notificationFrequencyPerDay":)" + std::to_string(frequency) +
               R"(,"systemNotificationsEnabled":false,"backgroundStyle":")" + std::string(style) +
               R"(","backgroundImagePath":")" + std::string(image) + R"(","glassEffectsEnabled":)" +
               (glass ? "true" : "false") + "}}";
    };
    return {record(3, "gradient", "", true), record(4, "image", "/wallpapers/a.jpg", false)};
}

std::string wallpaper_args() {
    return R"({"imageDataUrl":")" +
           data_url("image/jpeg", must(images::encode_jpeg(noise(640, 360, 7), 90), "encode wallpaper")) + R"("})";
}

// The helper: says it is ready on descriptor 3, then runs `saves` saves of
// `kind` in the folder it was handed.
int run_helper(const std::string& kind, int saves) {
    Folder folder;
    std::vector<std::string> args;
    std::string command;
    if (kind == "catalog") {
        args = catalog_saves();
        command = "catalog_persist_snapshot";
    } else if (kind == "preferences") {
        args = preference_inputs();
        command = "save_preferences";
    } else if (kind == "wallpaper") {
        args = {wallpaper_args()};
        command = "wallpaper_store_image_data_url";
    } else {
        return 2;
    }
    char byte = 1;
    if (::write(3, &byte, 1) != 1) return 3;
    ::close(3);
    for (int i = 0; i < saves; ++i) (void)folder.call(command, args[i % args.size()]);
    // As a killed helper would: no clean-up at the end.
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--helper") return run_helper(argv[2], std::atoi(argv[3]));
    int catalog_kills = argc > 1 ? std::atoi(argv[1]) : 100;
    int preference_kills = argc > 2 ? std::atoi(argv[2]) : 25;
    int wallpaper_kills = argc > 3 ? std::atoi(argv[3]) : 25;
    unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : std::random_device{}();
    std::mt19937 random(seed);
    auto delay_within = [&](Clock::duration span) {
        std::uniform_int_distribution<long long> pick(
            0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
        return std::chrono::microseconds(pick(random));
    };
    auto started = Clock::now();

    Tally catalog{"catalog"}, prefs{"preferences"}, wallpaper{"wallpaper"};
    std::vector<int> catalog_matched(2), prefs_matched(2);
    std::size_t wallpapers_listed = 0;

    {
        Folder folder;
        const std::vector<std::string> saves = catalog_saves();

        // The two catalogs as a load gives them after a clean save.
        std::vector<CatalogSnapshotDto> expected;
        for (const std::string& args : saves) {
            must(folder.call("catalog_persist_snapshot", args), "save a catalog");
            CatalogSnapshotDto loaded = must(load_as_after_start(folder), "load a catalog");
            loaded.image_index_by_fingerprint.clear();
            expected.push_back(std::move(loaded));
        }
        Clock::duration span = 2 * measure("catalog", folder);
        for (int round = 0; round < catalog_kills; ++round) {
            if (!kill_mid_save("catalog", folder, delay_within(span)))
                report_broken(catalog, round, "the helper was not killed");
            ++catalog.kills;
            if (auto wrong = check_catalog(folder, expected, catalog_matched)) report_broken(catalog, round, *wrong);
        }
    }

    {
        Folder folder;
        const std::vector<std::string> inputs = preference_inputs();
        std::vector<preferences::PreferencesFile> expected;
        for (const std::string& input : inputs) {
            must(folder.call("save_preferences", input), "save preferences");
            expected.push_back(preferences::load_preferences(folder.app));
        }
        if (expected[0] == expected[1] || expected[0] == preferences::default_preferences())
            die("the two preference records do not differ from each other and the defaults");
        Clock::duration span = 2 * measure("preferences", folder);
        for (int round = 0; round < preference_kills; ++round) {
            if (!kill_mid_save("preferences", folder, delay_within(span)))
                report_broken(prefs, round, "the helper was not killed");
            ++prefs.kills;
            if (auto wrong = check_preferences(folder, expected, prefs_matched)) report_broken(prefs, round, *wrong);
        }
    }

    {
        Folder folder;
        Clock::duration span = 2 * measure("wallpaper", folder);
        for (int round = 0; round < wallpaper_kills; ++round) {
            if (!kill_mid_save("wallpaper", folder, delay_within(span)))
                report_broken(wallpaper, round, "the helper was not killed");
            ++wallpaper.kills;
            if (auto wrong = check_wallpapers(folder, wallpapers_listed)) report_broken(wallpaper, round, *wrong);
        }
    }

    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    int broken = catalog.broken + prefs.broken + wallpaper.broken;
    std::printf("crash test: %d kills: catalog %d, preferences %d, wallpaper %d; %d broken\n",
                catalog.kills + prefs.kills + wallpaper.kills, catalog.kills, prefs.kills, wallpaper.kills, broken);
    std::printf("  found: catalog a/b %d/%d, preferences a/b %d/%d, wallpapers %zu; seed %u, %.1f s\n",
                catalog_matched[0], catalog_matched[1], prefs_matched[0], prefs_matched[1], wallpapers_listed, seed,
                seconds);
    return broken == 0 ? 0 : 1;
}
