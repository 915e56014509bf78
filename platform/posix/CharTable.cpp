/*
 * Asks the C library's printable test under a private C.UTF-8 locale, made once, leaving the
 * process's locale alone.
 */
#include "platform/CharTable.h"

#include <locale.h>
#include <wctype.h>

namespace q7 {

std::optional<bool> SystemSaysPrintable(const char32_t c) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) return std::nullopt;
  return ::iswprint_l(static_cast<wint_t>(c), utf8) != 0;
}

}  // namespace q7
