// URL-encoded forms ("application/x-www-form-urlencoded"), both ways.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quorvane {

// Keys in ascending byte order, the order in which forms are sent.
using Form = std::map<std::string, std::string>;

// Encodes keys in ascending order; a blank becomes '+', every byte outside A-Z a-z 0-9 - _ . ~
// becomes %XX.
std::string EncodeForm(const Form& form);

// Escapes one value the same way (for query strings).
std::string EscapeQueryValue(std::string_view value);

// Decodes a URL-encoded body. The first value of a repeated key wins; pairs whose escapes are
// malformed are skipped.
Form DecodeForm(std::string_view body);

// The value of `key`; the empty text when missing.
std::string FormValue(const Form& form, const std::string& key);

}  // namespace quorvane
