// Reading JSON text in one pass.
#include "json/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorvane::json {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Encodes one code point in one to four bytes, the lead byte carrying the top bits and each later
// byte six more. For 0xE9 the lead is 0xC0 | 3 = 0xC3 and the second byte 0x80 | 0x29 = 0xA9.
// Surrogates are not checked here; `escape` refuses or joins them first.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

JsonReader::JsonReader(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {
  if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

// Returns false so that callers can fail and return in one expression. Nothing sets `failed_`
// back, which is what makes an error final.
bool JsonReader::fail() {
  failed_ = true;
  return false;
}

void JsonReader::skipSpace() {
  while (at_ < text_.size()) {
    char c = text_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++at_;
  }
}

// Moves past whitespace only and judges by one byte: "tru" is still kBool here, and the
// misspelling is found when the value is read.
JsonReader::Kind JsonReader::Peek() {
  skipSpace();
  if (failed_ || at_ == text_.size()) return Kind::kNone;
  switch (text_[at_]) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
    case 'f':
      return Kind::kBool;
    case 'n':
      return Kind::kNull;
    default:
      return text_[at_] == '-' || IsDigit(text_[at_]) ? Kind::kNumber : Kind::kNone;
  }
}

bool JsonReader::literal(std::string_view word) {
  // `at_` is at most the text's size, so `substr` cannot throw; near the end it gives a shorter
  // piece, which then differs from `word`. On a mismatch `at_` stays put, so another word can be
  // tried.
  if (text_.substr(at_, word.size()) != word) return false;
  at_ += word.size();
  return true;
}

bool JsonReader::Null() { return (Peek() == Kind::kNull && literal("null")) || fail(); }

bool JsonReader::open(char bracket) {
  skipSpace();
  // The depth is checked before the bracket is taken: with a limit of 32, the 33rd open bracket
  // fails. `depth_` and `firsts_` grow and shrink together here and in `next`.
  if (failed_ || at_ == text_.size() || text_[at_] != bracket || depth_ == maxDepth_) {
    return fail();
  }
  ++at_;
  ++depth_;
  firsts_.push_back('1');
  return true;
}

// Past the separator before the next element or member; false at the closing bracket.
bool JsonReader::next(char close) {
  skipSpace();
  if (failed_ || firsts_.empty() || at_ == text_.size()) return fail();
  bool first = firsts_.back() == '1';
  // The closing bracket is looked for before the comma, so an empty array ends at once. In "[1,]"
  // the comma is taken and true returned, and the value reader then meets the bracket and fails.
  if (text_[at_] == close) {
    ++at_;
    --depth_;
    firsts_.pop_back();
    return false;
  }
  // No comma is due before the first element, and none is consumed: in "[,1]" the value reader
  // finds the comma and fails.
  if (first) {
    firsts_.back() = '0';
    return true;
  }
  if (text_[at_] != ',') return fail();
  ++at_;
  return true;
}

bool JsonReader::BeginArray() { return open('['); }

bool JsonReader::NextElement() { return next(']'); }

bool JsonReader::BeginObject() { return open('{'); }

bool JsonReader::NextMember(std::string_view& key) {
  // False means either the closing brace or an error; `Failed` tells them apart.
  if (!next('}')) return false;
  skipSpace();
  if (at_ == text_.size() || text_[at_] != '"') return fail();
  size_t start = at_ + 1;
  key_.clear();
  if (!stringInto(&key_)) return false;
  // A name without escapes is the text itself.
  bool plain = at_ - start - 1 == key_.size();
  key = plain ? text_.substr(start, key_.size()) : std::string_view(key_);
  skipSpace();
  if (at_ == text_.size() || text_[at_] != ':') return fail();
  ++at_;
  return true;
}

bool JsonReader::String(std::string& out) {
  out.clear();
  return (Peek() == Kind::kString && stringInto(&out)) || fail();
}

bool JsonReader::stringInto(std::string* out) {
  ++at_;  // the opening quote
  while (true) {
    // Plain ASCII is gathered into a run and appended in one go; the run stops at a quote, a
    // backslash, a control character or a byte of 0x80 or more, each handled below.
    size_t run = at_;
    while (at_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++at_;
    }
    if (out != nullptr) out->append(text_.data() + run, at_ - run);
    if (at_ == text_.size()) return fail();
    auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c < 0x20) return fail();  // a control character must be escaped
    // Both helpers have already called `fail` when they return false, and otherwise leave `at_`
    // just past what they read.
    if (!(c == '\\' ? escape(out) : utf8(out))) return false;
  }
}

bool JsonReader::escape(std::string* out) {
  ++at_;  // the backslash
  if (at_ == text_.size()) return fail();
  char c = text_[at_++];
  char plain = c == '"' || c == '\\' || c == '/' ? c
               : c == 'b'                        ? '\b'
               : c == 'f'                        ? '\f'
               : c == 'n'                        ? '\n'
               : c == 'r'                        ? '\r'
               : c == 't'                        ? '\t'
                                                 : '\0';
  if (plain != 0) {
    if (out != nullptr) *out += plain;
    return true;
  }
  if (c != 'u') return fail();
  std::uint32_t cp = 0;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail();  // a low surrogate alone
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (text_.substr(at_, 2) != "\\u") return fail();
    at_ += 2;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail();
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  if (out != nullptr) AppendUtf8(*out, cp);
  return true;
}

bool JsonReader::hex4(std::uint32_t& out) {
  // This one check covers all four reads in the loop, which tests no bound of its own.
  if (text_.size() - at_ < 4) return fail();
  out = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text_[at_++];
    int digit = IsDigit(c)               ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return fail();
    out = out * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

// One UTF-8 sequence, as RFC 3629 allows it: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool JsonReader::utf8(std::string* out) {
  // Past the end this gives 0, which lies outside every continuation range, so a sequence cut
  // short by the end of the text fails the same checks as a wrong byte.
  auto byte = [&](size_t i) {
    return at_ + i < text_.size() ? static_cast<unsigned char>(text_[at_ + i]) : 0;
  };
  unsigned char lead = byte(0);
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  size_t length = 0;
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which fit in one
  // byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed ranges shut out what the lead byte alone would let through: E0 80 AF is an
    // overlong "/", ED A0 80 is the surrogate U+D800, and F4 90 80 80 would be U+110000.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return fail();
  }
  if (byte(1) < lo || byte(1) > hi) return fail();
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return fail();
  }
  if (out != nullptr) out->append(text_.data() + at_, length);
  at_ += length;
  return true;
}

bool JsonReader::Int64(std::int64_t& out) {
  bool integer = false;
  // A number with a fraction or out of range gives false without setting `failed_`, and the reader
  // stands after it, so the caller can go on to the next member.
  return Peek() == Kind::kNumber && number(integer, &out) && integer;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?; `integer` when it has neither fraction nor
// exponent and fits an int64, which `value` then holds. A number too large for a double is
// refused, as a full parser refuses it.
bool JsonReader::number(bool& integer, std::int64_t* value) {
  size_t start = at_;
  bool negative = at_ < text_.size() && text_[at_] == '-';
  if (negative) ++at_;
  if (at_ == text_.size() || !IsDigit(text_[at_])) return fail();
  std::uint64_t magnitude = 0;
  bool fits = true;
  auto digits = [&](bool count) {
    size_t start = at_;
    while (at_ < text_.size() && IsDigit(text_[at_])) {
      auto d = static_cast<std::uint64_t>(text_[at_] - '0');
      if (count) {
        // Tests whether `magnitude * 10 + d` still fits before computing it. Once `fits` is false
        // it stays so; `magnitude` may then wrap, which is harmless because its value is no longer
        // used.
        fits = fits && magnitude <= (std::numeric_limits<std::uint64_t>::max() - d) / 10;
        magnitude = magnitude * 10 + d;
      }
      ++at_;
    }
    return at_ > start;
  };
  // A leading zero stands alone. In "[01]" the number ends after the 0, and `next` then fails on
  // the 1 because it expects a comma or a bracket.
  if (text_[at_] == '0') {
    ++at_;
  } else {
    digits(true);
  }
  integer = true;
  if (at_ < text_.size() && text_[at_] == '.') {
    ++at_;
    if (!digits(false)) return fail();
    integer = false;
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (!digits(false)) return fail();
    integer = false;
  }
  // An integer that fits 64 bits cannot overflow a double, so the common case skips the
  // conversion. `strtod` needs a terminated string, hence the copy. 1e400 becomes infinite and is
  // refused; 1e-400 only underflows and passes.
  if (!integer || !fits) {
    std::string token(text_.substr(start, at_ - start));
    if (std::isinf(std::strtod(token.c_str(), nullptr))) return fail();
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative side reaches one further: 9223372036854775808 fits with a minus sign and not
  // without. Negating in unsigned arithmetic below avoids signed overflow for that value.
  fits = fits && magnitude <= kMax + (negative ? 1 : 0);
  integer = integer && fits;
  if (integer && value != nullptr) {
    *value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }
  return true;
}

// Recurses once per nesting level, and `open` refuses to go past `maxDepth_`, which bounds the
// stack used.
bool JsonReader::Skip() {
  switch (Peek()) {
    case Kind::kArray:
      if (!BeginArray()) return false;
      while (NextElement()) {
        if (!Skip()) return false;
      }
      // The loop ends both at the closing bracket and on an error, so the flag decides which it
      // was.
      return !failed_;
    case Kind::kObject: {
      if (!BeginObject()) return false;
      std::string_view key;
      while (NextMember(key)) {
        if (!Skip()) return false;
      }
      return !failed_;
    }
    case Kind::kString:
      return stringInto(nullptr);
    case Kind::kNumber: {
      bool integer = false;
      return number(integer, nullptr);
    }
    case Kind::kBool:
      return literal("true") || literal("false") || fail();
    case Kind::kNull:
      return literal("null") || fail();
    case Kind::kNone:
      break;
  }
  return fail();
}

bool JsonReader::Finished() {
  skipSpace();
  // An empty text passes this test by itself, so a caller that needs a value must also have read
  // one.
  return !failed_ && depth_ == 0 && at_ == text_.size();
}

}  // namespace quorvane::json
