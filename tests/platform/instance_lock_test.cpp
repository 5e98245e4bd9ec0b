// The per-folder lock on real files: a lock file that is anything but a
// regular file refuses the start (two programs would otherwise both run on
// one writable folder), and only a folder that takes no writes runs without
// the lock.

#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "support/private_mounts.hpp"
#include "support/temp_dir.hpp"

namespace brivanta::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceLock::Outcome;

struct LockCase {
    const char* name;
    // Makes "instance.lock" in the root (the root exists).
    std::function<void(const fs::path& root, const fs::path& elsewhere)> make;
    const char* reason;  // part of the refusal
};

TEST(InstanceLock, ALockFileThatIsNoRegularFileRefusesTheStart) {
    const LockCase cases[] = {
        {"symbolic link to a file",
         [](const fs::path& root, const fs::path& elsewhere) {
             std::ofstream(elsewhere / "target") << "";
             fs::create_symlink(elsewhere / "target", root / "instance.lock");
         },
         "it is a symbolic link"},
        {"dangling symbolic link",
         [](const fs::path& root, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere / "nothing", root / "instance.lock");
         },
         "it is a symbolic link"},
        {"folder", [](const fs::path& root, const fs::path&) { fs::create_directory(root / "instance.lock"); },
         "it is a folder"},
        {"named pipe",
         [](const fs::path& root, const fs::path&) { ASSERT_EQ(::mkfifo((root / "instance.lock").c_str(), 0600), 0); },
         "it is not a regular file"},
    };
    for (const LockCase& c : cases) {
        testing::TempDir folder;
        const fs::path root = folder.path() / "brivanta";
        const fs::path elsewhere = folder.path() / "elsewhere";
        fs::create_directories(root);
        fs::create_directories(elsewhere);
        c.make(root, elsewhere);
        // Two starts: neither runs.
        for (int start = 0; start < 2; ++start) {
            InstanceLock lock = InstanceLock::take(root);
            EXPECT_EQ(lock.outcome(), Outcome::refused) << c.name;
            EXPECT_NE(lock.reason().find(c.reason), std::string::npos) << c.name << ": " << lock.reason();
            EXPECT_NE(lock.reason().find((root / "instance.lock").string()), std::string::npos) << lock.reason();
        }
        EXPECT_FALSE(fs::exists(elsewhere / "nothing")) << c.name << ": nothing is made through the link";
    }
}

TEST(InstanceLock, ARegularFileIsHeldByOneProgramOnly) {
    testing::TempDir folder;
    const fs::path root = folder.path() / "brivanta";
    InstanceLock first = InstanceLock::take(root);
    ASSERT_EQ(first.outcome(), Outcome::held) << first.reason();
    EXPECT_TRUE(fs::is_regular_file(root / "instance.lock"));
    EXPECT_EQ(InstanceLock::take(root).outcome(), Outcome::held_elsewhere);
}

// A read-only disk: without a lock file the program runs without the lock;
// with one (made while the disk took writes) the lock is taken all the same.
TEST(InstanceLock, OnlyAFolderThatTakesNoWritesRunsWithoutTheLock) {
    testing::TempDir folder;
    const fs::path mount = folder.path() / "disk";
    auto texts = testing::run_with_private_mounts("read-only disk", {}, [&]() -> std::vector<std::string> {
        if (!testing::mount_tmpfs(mount, 64)) return {"<cannot mount tmpfs>"};
        fs::create_directories(mount / "empty");
        fs::create_directories(mount / "locked");
        std::ofstream(mount / "locked" / "instance.lock") << "";
        if (!testing::remount_read_only(mount)) return {"<cannot remount>"};
        std::vector<std::string> seen;
        for (const char* name : {"empty", "locked"}) {
            InstanceLock first = InstanceLock::take(mount / name);
            InstanceLock second = InstanceLock::take(mount / name);
            seen.push_back(std::to_string(static_cast<int>(first.outcome())) + "/" +
                           std::to_string(static_cast<int>(second.outcome())));
        }
        return seen;
    });
    if (!texts) GTEST_SKIP() << "no user namespaces here to mount a tmpfs in";
    auto pair = [](Outcome a, Outcome b) {
        return std::to_string(static_cast<int>(a)) + "/" + std::to_string(static_cast<int>(b));
    };
    EXPECT_EQ(*texts, (std::vector<std::string>{pair(Outcome::unavailable, Outcome::unavailable),
                                                pair(Outcome::held, Outcome::held_elsewhere)}));
}

}  // namespace
}  // namespace brivanta::platform
