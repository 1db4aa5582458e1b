#include "wc3/file_version.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/program_bytes.h"
#include "testkit/scratch_folder.h"

namespace quorvane::wc3 {
namespace {

// The version is found wherever the resource sits, and what is not a whole resource (a key
// without the information, a file cut short inside it) gives none.
TEST(ProgramVersion, ReadsTheFixedFileVersionOfAResource) {
  const std::string prefix = "MZ" + std::string(1000, 'x');
  struct Case {
    std::string bytes;
    std::optional<std::string> version;
  };
  using testkit::Utf16;
  using testkit::VersionResource;
  const std::string whole = VersionResource(1, 29, 2, 9231);
  for (const auto& c : std::vector<Case>{
           {prefix + whole, "1.29.2"},
           {prefix + VersionResource(1, 30, 1, 10211, 2), "1.30.1"},
           {prefix + Utf16("VS_VERSION_INFO") + std::string(64, '\0'), std::nullopt},
           {prefix + whole.substr(0, whole.size() - 50), std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(VersionInProgram(c.bytes), c.version) << c.bytes.size();
  }
  testkit::ScratchFolder folder("version");
  std::ofstream(folder / "game.exe", std::ios::binary) << prefix + whole;
  EXPECT_EQ(ProgramVersion((folder / "game.exe").string()), "1.29.2");
  // Across the reader's blocks of a mebibyte: wherever the resource falls, it is found.
  for (size_t before : {(1u << 20) - 20, (1u << 20) - 50, (3u << 20) + 7}) {
    std::ofstream(folder / "big.exe", std::ios::binary) << std::string(before, 'x') + whole;
    EXPECT_EQ(ProgramVersion((folder / "big.exe").string()), "1.29.2") << before;
  }
  EXPECT_EQ(ProgramVersion((folder / "none.exe").string()), std::nullopt);
}

}  // namespace
}  // namespace quorvane::wc3
