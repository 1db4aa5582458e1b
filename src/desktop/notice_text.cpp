/*
 * Decodes the text one code point at a time, replaces what is malformed or unsafe with U+FFFD, and
 * encodes the rest again, escaping markup characters when asked.
 */
#include "base/text.h"
#include "desktop/notifier.h"

namespace quorvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool Unsafe(char32_t c) {
  // Line breaks and tabs count as control characters too: "b\nc" comes out as b, U+FFFD, c.
  bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  bool direction = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
                   c == 0x200F || c == 0x061C;
  return control || direction;
}

}  // namespace

std::string NoticeText(std::string_view text, bool markup) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextUtf8(text, i).value_or(kReplacement);
    if (Unsafe(c)) c = kReplacement;
    if (markup && c == '&') {
      out += "&amp;";
    } else if (markup && c == '<') {
      out += "&lt;";
    } else if (markup && c == '>') {
      out += "&gt;";
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace quorvane
