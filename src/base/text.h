// Small text helpers shared by the parsers of service answers, lists and tables.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Without a UTF-8 byte order mark at its start, which some servers put before a text answer.
std::string_view WithoutByteOrderMark(std::string_view body);

// Without leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string_view TrimSpace(std::string_view s);

// The pieces between every `sep`; empty pieces are kept, so "a,,b" gives three.
std::vector<std::string_view> Split(std::string_view s, char sep);

// One character of UTF-8 at `i`, advancing `i` past it. None for what is not a character's
// shortest encoding (a stray or truncated byte, an overlong form, a surrogate, or past
// U+10FFFF); `i` then moves past the first byte only.
std::optional<char32_t> NextUtf8(std::string_view s, size_t& i);
bool IsValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t r);

// `s` with its ASCII letters in lower case; other bytes as they are.
std::string LowerAscii(std::string_view s);

// The lower-case form of one Unicode character, by the system's case tables; ASCII alone
// where the system has none.
char32_t LowerRune(char32_t r);

// Unicode lower case, character by character; invalid UTF-8 bytes read as U+FFFD.
std::string LowerUnicode(std::string_view text);

// A decimal integer that is the whole text (an optional '-' for signed types, no blanks, no
// '+'); none for anything else, also for a value out of the type's range.
template <typename Int>
std::optional<Int> ParseInteger(std::string_view text) {
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quorvane
