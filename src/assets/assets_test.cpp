/*
 * Checks the embedded files against their sources on disk, or by size or signature, and then the
 * error messages and the request-path view. The expected content is read from the source tree at
 * run time, so these tests need the tree they were built from, with node_modules installed.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quorvane::assets {
namespace {

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string FileOnDisk(const std::string& path) {
  bool absolute = std::filesystem::path(path).is_absolute();
  // QUORVANE_PAGE may be absolute or relative to the source folder; both work. A file that cannot
  // be opened reads as empty, so the comparison fails.
  std::ifstream in(absolute ? path : std::string(QUORVANE_SOURCE_DIR) + "/" + path,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Assets, FilesDecompressToTheirSources) {
  auto jquery = Asset("static/jquery.js");
  ASSERT_TRUE(jquery) << jquery.error().message;
  EXPECT_EQ(Text(*jquery), FileOnDisk("node_modules/jquery/dist/jquery.min.js"));
  // Pinned by size alone: replacing either Bootstrap file means changing its number here.
  EXPECT_EQ(Asset("static/bootstrap.css")->size(), 121200u);
  EXPECT_EQ(Asset("static/bootstrap.js")->size(), 37045u);
  EXPECT_EQ(Text(*Asset("static/index.html")), FileOnDisk(QUORVANE_PAGE));
  EXPECT_EQ(Text(*Asset("static/index.js")), FileOnDisk("src/page/static/index.js"));
  EXPECT_NE(Text(*Asset("static/index.html")).find("your Tolva forum account"), std::string::npos);
  EXPECT_EQ(*Asset("static\\index.html"), *Asset("static/index.html"));
  auto gif = Asset("static/loading.gif");
  EXPECT_EQ(Text(*gif).substr(0, 6), "GIF89a");
}

TEST(Assets, MissingNames) {
  // A plain lookup does not turn a folder into its index.html; only the request-path view does.
  EXPECT_EQ(Asset("static").error().message, "Asset static not found");
  EXPECT_EQ(Asset("static/Index.html").error().message, "Asset static/Index.html not found");
}

TEST(Assets, ReadErrorsNameTheFile) {
  const unsigned char junk[] = {1, 2, 3, 4};
  auto r = AssetRead(junk, "static/x.js");
  ASSERT_FALSE(r);
  // The text after the colon is zlib's own, so it is not compared.
  EXPECT_TRUE(r.error().message.starts_with("Read \"static/x.js\": ")) << r.error().message;
}

TEST(Assets, FileSystemView) {
  EXPECT_EQ(*AssetFileSystemOpen("/"), *Asset("static/index.html"));
  EXPECT_EQ(*AssetFileSystemOpen("/loading.gif"), *Asset("static/loading.gif"));
  EXPECT_EQ(*AssetFileSystemOpen("/./style.css"), *Asset("static/style.css"));
  // "/static/index.html" is missing because the prefix is added again, giving
  // "static/static/index.html".
  for (const char* missing : {"/nope.js", "/../static/index.js", "/static/index.html", "/stat"}) {
    EXPECT_FALSE(AssetFileSystemOpen(missing)) << missing;
  }
}

}  // namespace
}  // namespace quorvane::assets
