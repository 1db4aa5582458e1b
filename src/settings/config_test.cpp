#include "settings/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "base/log.h"
#include "files/files.h"
#include "files/ownership.h"
#include "testkit/environment.h"
#include "testkit/log_capture.h"
#include "testkit/ui_fixture.h"

namespace quorvane::settings {

using testkit::UiFixture;
namespace {

void WriteFile(const std::string& folder, const std::string& text) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/cfg.json") << text;
}

// The machine's settings file, written by this test: true when it counts as the administrators'
// (Linux tests run as root), false where the test cannot stand for them (under Wine the files
// are the user's): the program must then ignore it.
bool WriteMachineFile(const std::string& folder, const std::string& text) {
  WriteFile(folder, text);
  return !NotTheAdministrators(folder + "/cfg.json");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Config, ReadingFilesOfEveryShape) {
  struct Case {
    std::string text;
    bool noBroadcast, enableLan, warns;
  };
  for (const Case& c :
       {Case{R"({"enable_lan":true})", false, true, false},
        Case{R"({"no_broadcast":true,"enable_lan":true,"x":1})", true, true, false},
        Case{R"({"no_broadcast":"yes"})", false, false, true},
        Case{R"({"no_broadcast":true,"enable_lan":3})", false, false, true},
        Case{"[true]", false, false, true}, Case{"{\"no_broadcast\":tr", false, false, true}}) {
    UiFixture f;
    WriteFile(f.ui.configFolders.user, c.text);
    LogCapture log;
    Config got = ReadConfig(f.ui.configFolders);
    EXPECT_EQ(got.noBroadcast, c.noBroadcast) << c.text;
    EXPECT_EQ(got.enableLan, c.enableLan) << c.text;
    EXPECT_EQ(log.Contains("[cfg] warning: error reading config: "), c.warns) << c.text;
    EXPECT_FALSE(got.allowLanJoins || got.allowPlainLogin) << c.text;  // absent: off
  }
  UiFixture f;
  WriteFile(f.ui.configFolders.user, R"({"allow_lan_joins":true,"allow_plain_login":true})");
  Config got = ReadConfig(f.ui.configFolders);
  EXPECT_TRUE(got.allowLanJoins && got.allowPlainLogin && !got.noBroadcast && !got.enableLan);
}

// The watches are one more member: a file without it has none, a bad entry is left out alone,
// and a file written with them still has every member an older client reads.
TEST(Config, WatchesAreReadEntryByEntryAndWrittenBesideTheOthers) {
  struct Case {
    std::string text;
    std::vector<std::string> watches;
  };
  const std::string tooLong(kMaxWatchBytes + 1, 'x');
  for (const Case& c : {
           Case{R"({"no_broadcast":true,"enable_lan":false})", {}},
           Case{R"({"watches":["Island Defense"," dota ","Island Defense"]})",
                {"Island Defense", "dota"}},
           Case{R"({"watches":[3,"",null,"ok","a\u0001b","\u00fcber",")" + tooLong + R"("]})",
                {"ok", "\u00fcber"}},
           Case{R"({"watches":"Island Defense","enable_lan":true})", {}},
       }) {
    Config config;
    EXPECT_EQ(ParseConfig(c.text, config), std::nullopt) << c.text;
    EXPECT_EQ(config.watches, c.watches) << c.text;
  }
  Config config;
  config.enableLan = true;
  config.watches = {"Island Defense", "dota"};
  Config back;
  ASSERT_EQ(ParseConfig(config.ToJson().dump(), back), std::nullopt);
  EXPECT_EQ(back.watches, config.watches);
  EXPECT_TRUE(back.enableLan);
  auto json = nlohmann::json::parse(config.ToJson().dump());
  for (const char* key : {"no_broadcast", "enable_lan", "allow_lan_joins", "allow_plain_login"}) {
    EXPECT_TRUE(json[key].is_boolean()) << key;
  }
}

TEST(Config, GetAndSetOverHttp) {
  UiFixture f;
  LogCapture log;
  const std::string off = R"("allow_lan_joins":false,"allow_plain_login":false})";
  EXPECT_EQ(f.Post("/get-config", {})->body, R"({"no_broadcast":false,"enable_lan":false,)" + off);
  EXPECT_TRUE(log.Lines().empty());

  bool counts = WriteMachineFile(f.ui.configFolders.system, R"({"enable_lan":true})");
  EXPECT_EQ(f.Post("/get-config", {})->body, std::string(R"({"no_broadcast":false,"enable_lan":)") +
                                                 (counts ? "true," : "false,") + off);

  auto set = f.Post("/set-config", {{"no_broadcast", "yes"}, {"enable_lan", "YES"}});
  EXPECT_EQ(set->status, 200);
  EXPECT_EQ(set->body, R"({"success":true})");
  std::string file = f.ui.configFolders.user + "/cfg.json";
  EXPECT_EQ(ReadFile(file), R"({"no_broadcast":true,"enable_lan":false,)" + off);
  EXPECT_EQ(f.Post("/get-config", {})->body, R"({"no_broadcast":true,"enable_lan":false,)" + off);
  f.Post("/set-config", {{"allow_lan_joins", "yes"}, {"allow_plain_login", "yes"}});
  EXPECT_EQ(ReadFile(file), R"({"no_broadcast":false,"enable_lan":false,"allow_lan_joins":true,)"
                            R"("allow_plain_login":true})");
  if constexpr (!kWindowsPaths) {  // Windows files have no such permission bits
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(file).permissions() & perms::all, perms(0644));
    EXPECT_EQ(std::filesystem::status(f.ui.configFolders.user).permissions() & perms::all,
              perms(0755));
  }
  EXPECT_EQ(f.hostsCreated, 0);  // before a login only the file changes
  // The replacement leaves no temporary file behind.
  auto entries = std::distance(std::filesystem::directory_iterator(f.ui.configFolders.user),
                               std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1);
}

TEST(Config, FailedWriteWarnsAndKeepsTheOldFile) {
  UiFixture f;
  bool counts = WriteMachineFile(f.ui.configFolders.system, R"({"enable_lan":true})");
  // A file where the user's folder belongs: the folder cannot be made, even by root.
  std::filesystem::create_directories(std::filesystem::path(f.ui.configFolders.user).parent_path());
  std::ofstream(f.ui.configFolders.user) << "in the way";
  LogCapture log;
  EXPECT_FALSE((Config{true, false}.Write(f.ui.configFolders)));
  EXPECT_TRUE(log.Contains("[cfg] warning: error writing config: "));
  EXPECT_EQ(ReadFile(f.ui.configFolders.user), "in the way");
  EXPECT_EQ(ReadConfig(f.ui.configFolders).enableLan, counts);
  // The page hears it, so that it can put the box back.
  auto reply = nlohmann::json::parse(f.Post("/set-config", {{"no_broadcast", "yes"}})->body);
  EXPECT_EQ(reply["error"], "Your settings could not be saved: the settings folder " +
                                f.ui.configFolders.user + " cannot be written.");
}

// An unreadable file is kept aside rather than overwritten by the next save, and the page is
// told; the system-wide file is not the user's to move.
TEST(Config, AnUnreadableFileIsSetAsideAndThePageIsTold) {
  UiFixture f;
  WriteFile(f.ui.configFolders.user, R"({"no_broadcast":tr)");
  auto first = nlohmann::json::parse(f.Post("/get-config", {})->body);
  EXPECT_EQ(first["no_broadcast"], false);
  std::string file = JoinPath(f.ui.configFolders.user, "cfg.json");
  EXPECT_EQ(first["warning"],
            "The settings file could not be read, so the defaults apply. It "
            "was kept as " +
                file + ".bad.");
  EXPECT_FALSE(std::filesystem::exists(file));
  f.Post("/set-config", {{"enable_lan", "yes"}});
  EXPECT_EQ(ReadFile(file + ".bad"), R"({"no_broadcast":tr)");
  // Once a good file is saved, the page stops warning of the old one.
  EXPECT_FALSE(nlohmann::json::parse(f.Post("/get-config", {})->body).contains("warning"));
  EXPECT_TRUE(ReadConfig(f.ui.configFolders).enableLan);

  UiFixture g;
  if (WriteMachineFile(g.ui.configFolders.system, "[1]")) {
    auto system = nlohmann::json::parse(g.Post("/get-config", {})->body);
    EXPECT_TRUE(system["warning"].get<std::string>().find("could not be read") !=
                std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::exists(g.ui.configFolders.system + "/cfg.json"));
}

// The machine's settings file counts only as the administrator left it: one that another user
// wrote, or could have, is ignored (with a line in the log), and the defaults apply.
TEST(Config, MachineSettingsOthersCouldPlantAreIgnored) {
  if constexpr (kWindowsPaths) GTEST_SKIP() << "Linux owners and modes";
  namespace fs = std::filesystem;
  {
    UiFixture probe;
    WriteFile(probe.ui.configFolders.system, "{}");
    if (!testkit::GiveToAnotherUser(probe.ui.configFolders.system + "/cfg.json")) {
      GTEST_SKIP() << "only root can stand for the administrator here";
    }
  }
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> plant;
  };
  for (const Case& c : {
           Case{"a file of another user",
                [](const std::string& folder) {
                  EXPECT_TRUE(testkit::GiveToAnotherUser(folder + "/cfg.json"));
                }},
           Case{"a file others can write",
                [](const std::string& folder) {
                  fs::permissions(folder + "/cfg.json", fs::perms::others_write,
                                  fs::perm_options::add);
                }},
           Case{"a folder others can write",
                [](const std::string& folder) { fs::permissions(folder, fs::perms::all); }},
       }) {
    UiFixture f;
    WriteFile(f.ui.configFolders.system, R"({"allow_lan_joins":true,"allow_plain_login":true})");
    ASSERT_TRUE(ReadConfig(f.ui.configFolders).allowLanJoins) << c.name;
    c.plant(f.ui.configFolders.system);
    LogCapture log;
    Config config = ReadConfig(f.ui.configFolders);
    EXPECT_FALSE(config.allowLanJoins) << c.name;
    EXPECT_FALSE(config.allowPlainLogin) << c.name;
    EXPECT_TRUE(log.Contains("[cfg] warning: ignoring " + f.ui.configFolders.system)) << c.name;
  }
}

}  // namespace
}  // namespace quorvane::settings
