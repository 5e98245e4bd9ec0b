// The bus name that keeps one program per per-user root.

#include "app/application_id.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brivanta {
namespace {

// Two other roots must not share an identifier, or programs on separate data would meet under one
// bus name. The derived name also has to pass GLib's own check.
TEST(ApplicationId, UsualRootKeepsTheIdentifierAndEveryOtherRootGetsItsOwn) {
    testing::TempDir home;
    const auto usual = home.path() / ".config" / "brivanta";
    const auto other = home.path() / "appdata" / "brivanta";
    // Only the parent is created: the identifier has to be found for a root folder that does not
    // exist yet.
    std::filesystem::create_directories(home.path() / "appdata");

    EXPECT_EQ(application_id_for_root(usual, usual), "com.quendorval.brivanta");
    const std::string id = application_id_for_root(other, usual);
    EXPECT_TRUE(id.starts_with("com.quendorval.brivanta.r")) << id;
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    EXPECT_NE(application_id_for_root(home.path() / "elsewhere" / "brivanta", usual), id);
}

// If a spelling changed the identifier, two programs could run on the same folder at once.
TEST(ApplicationId, OneFolderSpelledAnyWayHasOneId) {
    testing::TempDir home;
    const auto usual = home.path() / ".config" / "brivanta";
    const auto root = home.path() / "appdata" / "brivanta";
    std::filesystem::create_directories(root);
    std::filesystem::create_directory_symlink(home.path() / "appdata", home.path() / "link");

    const std::string id = application_id_for_root(root, usual);
    // The spellings cover a trailing slash, a dot step, a step back out of "x", which is never
    // created, and a symbolic link, which only a look at the disk can resolve.
    for (const auto& spelling : {home.path() / "appdata" / "brivanta" / "", home.path() / "appdata" / "." / "brivanta",
                                 home.path() / "x" / ".." / "appdata" / "brivanta", home.path() / "link" / "brivanta"})
        EXPECT_EQ(application_id_for_root(spelling, usual), id) << spelling;
    // The usual root is recognised however it is spelled, existing or not.
    EXPECT_EQ(application_id_for_root(home.path() / ".config" / "." / "brivanta" / "", usual),
              "com.quendorval.brivanta");
}

}  // namespace
}  // namespace brivanta
