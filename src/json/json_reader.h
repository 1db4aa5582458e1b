// Reads JSON text (RFC 8259) in one pass at the speed of its bytes, building nothing the reader
// does not ask for: the big answers of the network's services are read for a few members of
// many records, and a document tree of all of it would cost more than the download. Every value
// is checked as strictly as a full parser checks it (its grammar, UTF-8 in strings, escapes,
// surrogate pairs), values the reader skips included; nesting deeper than a limit is an error, so
// a hostile text cannot make it recurse without end. Any error is final: every later call fails.
//
// The reader walks the text the way the caller walks the value:
//   if (!r.BeginArray()) ...; while (r.NextElement()) { read one value }; then r.Failed().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::json {

class JsonReader {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject, kNone };

  // A leading UTF-8 byte order mark is skipped.
  explicit JsonReader(std::string_view text, int maxDepth = 32);

  // What the next value is, from its first byte; kNone at the end or after an error.
  Kind Peek();
  bool Null();
  bool BeginArray();
  // Before each element: true when one follows (the reader then reads it), false at the end of
  // the array or on an error.
  bool NextElement();
  bool BeginObject();
  // Before each member: true with its name in `key` (valid until the next call) when one
  // follows, then the reader reads its value; false at the end of the object or on an error.
  bool NextMember(std::string_view& key);
  bool String(std::string& out);
  // A number: true when it is an integer (no fraction, no exponent) that fits; false for any
  // other number (the reader has gone past it all the same) and for anything else.
  bool Int64(std::int64_t& out);
  // Any one value, checked whole.
  bool Skip();
  // Only whitespace is left, and nothing failed.
  bool Finished();
  bool Failed() const { return failed_; }

 private:
  bool fail();
  void skipSpace();
  bool literal(std::string_view word);
  bool stringInto(std::string* out);  // at the opening quote; null `out`: only checked
  bool escape(std::string* out);
  bool utf8(std::string* out);  // at a byte of 0x80 or more
  bool hex4(std::uint32_t& out);
  bool number(bool& integer, std::int64_t* value);
  bool open(char bracket);
  bool next(char close);

  std::string_view text_;
  size_t at_ = 0;
  const int maxDepth_;
  int depth_ = 0;
  bool failed_ = false;
  // Per open array or object, innermost last: whether its first element is still to come.
  std::string firsts_;
  std::string key_;  // a member's name that held escapes
};

}  // namespace quorvane::json
