// Lower case by the C library's Unicode locale.
#include <cctype>
#include <clocale>
#include <cwctype>

#include "base/text.h"

namespace quorvane {

char32_t LowerRune(char32_t r) {
  static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (unicode != nullptr) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), unicode));
  return r < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(r))) : r;
}

}  // namespace quorvane
