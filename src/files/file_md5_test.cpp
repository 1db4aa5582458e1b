/*
 * Checks the MD5 class on texts in memory against known digests, then writes one of those texts to
 * a scratch folder and expects the file's digest to match. A path with no file must give an error.
 */
#include "files/file_md5.h"

#include <gtest/gtest.h>

#include <fstream>

#include "crypto/md5.h"
#include "crypto/random.h"
#include "files/files.h"
#include "testkit/scratch_folder.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(FileMd5, DigestsOfKnownTextsAndOfAFileWithAnyName) {
  struct Case {
    std::string text, digest;
  };
  for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                        Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                        Case{std::string(100000, 'a'), "1af6d6f2f682f76f80e606aeaaee1680"}}) {
    Md5 md5;
    ASSERT_TRUE(md5.Update({reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()}));
    EXPECT_EQ(md5.Finish(), c.digest);
  }

  testkit::ScratchFolder folderFolder("md5");
  const std::filesystem::path& folder = folderFolder.Path();
  fs::create_directories(folder);
  // Letters outside ASCII make the name go through the UTF-8 conversion both when writing and when
  // reading.
  std::string path = Utf8FromPath(folder) + "/Wärcraft Ⅲ.exe";
  // The unnamed stream closes at the end of this statement, so the text is in the file before it
  // is digested.
  std::ofstream(PathFromUtf8(path), std::ios::binary) << "abc";
  EXPECT_EQ(Md5OfFile(path), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(Md5OfFile(Utf8FromPath(folder) + "/missing.exe"));
}

}  // namespace
}  // namespace quorvane
