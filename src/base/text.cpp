// Small text helpers.
#include "base/text.h"

namespace quorvane {

std::string_view WithoutByteOrderMark(std::string_view body) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (body.starts_with(kMark)) body.remove_prefix(kMark.size());
  return body;
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t first = s.find_first_not_of(kSpace);
  // Text of white space alone ends here; substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    // Without a further separator, npos as the length takes the rest, so empty text gives one
    // empty piece and "a," gives "a" and "".
    parts.push_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The caller keeps `i` below s.size(), since the first byte is read unchecked. Every path advances
// `i`, so loops over a text end.
std::optional<char32_t> NextUtf8(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return len == 1 ? std::optional<char32_t>(b) : std::nullopt;
  }
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. C3 9C
  // gives 3, then 3 << 6 | 0x1C = 0xDC.
  char32_t r = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      // The byte that broke the sequence may itself begin a character, so it is read afresh next
      // time.
      ++i;
      return std::nullopt;
    }
    r = r << 6 | (c & 0x3F);
  }
  // The smallest character each length may carry: anything below is an overlong form.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // C1 A1 decodes to 0x61, below the 0x80 that two bytes must reach, and is refused.
  if (r < kLeast[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += len;
  return r;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (!NextUtf8(s, i)) return false;
  }
  return true;
}

// Does not check `r`: surrogates and values past U+10FFFF are the caller's to keep out.
void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | r >> 6));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | r >> 12));
    out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | r >> 18));
    out.push_back(static_cast<char>(0x80 | (r >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string LowerUnicode(std::string_view text) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  // Only a first guess: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    AppendUtf8(out, LowerRune(NextUtf8(text, i).value_or(kReplacement)));
  }
  return out;
}

}  // namespace quorvane
