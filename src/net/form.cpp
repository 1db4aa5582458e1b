// URL-encoded forms, both ways.
#include "net/form.h"

#include <optional>

#include "base/hex.h"

namespace quorvane {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 rejects it before
      // s[2] is read.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexDigit(s[i + 1]);
      int lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2B" gives 2 << 4 | 11 = 43, a literal '+' that the blank rule above no longer touches.
      out.push_back(static_cast<char>(hi << 4 | lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::string EscapeQueryValue(std::string_view value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, since a negative char would index outside kDigits; byte 0xC3 gives "%C3".
  for (unsigned char c : value) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0xF]);
    }
  }
  return out;
}

std::string EncodeForm(const Form& form) {
  std::string out;
  for (const auto& [key, value] : form) {
    if (!out.empty()) out.push_back('&');
    out += EscapeQueryValue(key);
    out.push_back('=');
    out += EscapeQueryValue(value);
  }
  return out;
}

Form DecodeForm(std::string_view body) {
  Form form;
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    // The last pair needs its own case: npos + 1 wraps to 0, so substr would return the same body
    // and the loop would not end.
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Without '=' the whole pair is the key, with an empty value.
    auto key = Unescape(pair.substr(0, eq));
    auto value = Unescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    // emplace leaves an existing key alone, so the first well-formed pair wins: "a=%zz&a=2" gives
    // "2".
    if (key && value) form.emplace(std::move(*key), std::move(*value));
  }
  return form;
}

std::string FormValue(const Form& form, const std::string& key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

}  // namespace quorvane
