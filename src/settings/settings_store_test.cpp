// The settings are read once per change: a page polling costs no read, and whatever changes
// the file (the program or another) is seen at the next look.
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "files/files.h"
#include "testkit/scratch_folder.h"

namespace quorvane::settings {
namespace {

TEST(SettingsStore, ReadsTheFilesOncePerChange) {
  testkit::ScratchFolder folder("settings-store");
  ConfigFolders folders{Utf8FromPath(folder / "user"), Utf8FromPath(folder / "system")};
  SettingsStore store(folders);
  EXPECT_FALSE(store.Load().config.enableLan);  // no file: the defaults
  EXPECT_FALSE(store.Load().config.enableLan);
  EXPECT_EQ(store.Reads(), 1);

  ASSERT_TRUE(store.Write(Config{.enableLan = true}));
  EXPECT_TRUE(store.Load().config.enableLan);
  EXPECT_TRUE(store.Load().config.enableLan);
  EXPECT_EQ(store.Reads(), 2);

  // Another program (or the player's editor) changes the file: seen at the next look.
  std::ofstream(PathFromUtf8(JoinPath(folders.user, kConfigFileName)), std::ios::trunc)
      << R"({"enable_lan": false, "no_broadcast": true})";
  auto changed = store.Load().config;
  EXPECT_FALSE(changed.enableLan);
  EXPECT_TRUE(changed.noBroadcast);
  EXPECT_EQ(store.Reads(), 3);

  // A file that cannot be read is set aside once; the defaults and the notice stand after.
  std::ofstream(PathFromUtf8(JoinPath(folders.user, kConfigFileName)), std::ios::trunc) << "{";
  auto bad = store.Load();
  EXPECT_TRUE(bad.setAside.has_value());
  EXPECT_EQ(store.Load().setAside, bad.setAside);
  EXPECT_EQ(store.Reads(), 4);
}

}  // namespace
}  // namespace quorvane::settings
