#include "files/log_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/log.h"
#include "crypto/random.h"
#include "testkit/scratch_folder.h"

namespace quorvane {
namespace {

// The log of a program without a terminal: today's file gets the lines, files of the log's own
// name older than the days kept go, anything else in the folder stays.
TEST(LogFiles, KeepsAFileADayForTheLastDays) {
  namespace fs = std::filesystem;
  testkit::ScratchFolder dirFolder("logs");
  const std::filesystem::path& dir = dirFolder.Path();
  fs::create_directories(dir);
  auto age = [](const fs::path& p, int days) {
    std::ofstream(p) << "old\n";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24) * days);
  };
  age(dir / "quorvane-2000-01-01.log", 8);
  age(dir / "quorvane-2000-01-02.log", 6);
  age(dir / "notes.log", 30);
  ASSERT_TRUE(KeepLogFiles(dir.string(), 7));
  Log("a line for the file {}", 42);
  ASSERT_TRUE(AlsoLogTo(""));
  Log("a line after the file");
  EXPECT_FALSE(fs::exists(dir / "quorvane-2000-01-01.log"));
  EXPECT_TRUE(fs::exists(dir / "quorvane-2000-01-02.log"));
  EXPECT_TRUE(fs::exists(dir / "notes.log"));
  std::string today;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("quorvane-") && !name.starts_with("quorvane-2000")) {
      std::ifstream in(entry.path());
      today.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  EXPECT_NE(today.find("a line for the file 42\n"), std::string::npos) << today;
  EXPECT_EQ(today.find("after the file"), std::string::npos) << today;
}

}  // namespace
}  // namespace quorvane
