#include <gtest/gtest.h>

#include "desktop/notifier.h"

namespace quorvane {
namespace {

// What a host names its game reaches the desktop as plain text: valid UTF-8, no control or
// direction-changing characters, and no markup where the desktop would read it.
TEST(NoticeText, IsPlainValidTextWhateverTheHostWrote) {
  struct Case {
    std::string in;
    bool markup;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{
           {"Island Defense #7", true, "Island Defense #7"},
           {"<b>ID</b> & co", true, "&lt;b&gt;ID&lt;/b&gt; &amp; co"},
           {"<b>ID</b> & co", false, "<b>ID</b> & co"},
           {"a\x01"
            "b\nc",
            false, "a\uFFFDb\uFFFDc"},
           {"bad \xff byte", false, "bad \uFFFD byte"},
           {"evil\u202Egnp.exe", false, "evil\uFFFDgnp.exe"},
           {"Über — 3/10", true, "Über — 3/10"},
       }) {
    EXPECT_EQ(NoticeText(c.in, c.markup), c.out) << c.in;
  }
}

}  // namespace
}  // namespace quorvane
