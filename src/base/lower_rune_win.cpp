// Lower case by Windows' own Unicode case tables.
#include <windows.h>

#include "base/text.h"

namespace quorvane {

char32_t LowerRune(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r;
  // As UTF-16: one unit, or a surrogate pair beyond the basic plane.
  wchar_t units[2];
  int n = 1;
  if (r < 0x10000) {
    units[0] = static_cast<wchar_t>(r);
  } else {
    units[0] = static_cast<wchar_t>(0xD800 + ((r - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((r - 0x10000) & 0x3FF));
    n = 2;
  }
  wchar_t lower[2];
  int m = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units, n, lower, 2, nullptr,
                        nullptr, 0);
  if (m == 1) return lower[0];
  if (m == 2 && lower[0] >= 0xD800 && lower[0] < 0xDC00) {
    return 0x10000 + ((static_cast<char32_t>(lower[0]) - 0xD800) << 10) + (lower[1] - 0xDC00);
  }
  return r;
}

}  // namespace quorvane
