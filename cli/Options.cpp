/*
 * Parses the level and debug-band values by hand. Any text outside the accepted form gives
 * nullopt; nothing throws.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>

namespace q7 {

namespace {

bool AllDigits(const std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// One optional sign, then digits with an optional dot and more digits. Leading zeros are dropped,
// and more than three whole digits are refused, so the int cannot overflow. Take "-12.50": whole
// is "12", fraction is "50", tenths = 12*10+5 = 125, negated to -125. ".5" and "5." fail because
// the empty part is not all digits.
std::optional<int> ParseLevelTenths(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (!AllDigits(whole) || (dot != std::string_view::npos && !AllDigits(fraction)))
    return std::nullopt;
  // Only the first decimal may be non-zero: the level moves in 0.1 dB steps.
  if (fraction.size() > 1 &&
      !std::all_of(fraction.begin() + 1, fraction.end(), [](char c) { return c == '0'; }))
    return std::nullopt;
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  if (whole.size() > 3) return std::nullopt;

  int tenths = 0;
  for (const char c : whole) tenths = tenths * 10 + (c - '0');
  tenths = tenths * 10 + (fraction.empty() ? 0 : fraction.front() - '0');
  if (negative) tenths = -tenths;
  if (tenths < kLevelMinTenths || tenths > kLevelMaxTenths) return std::nullopt;
  return tenths;
}

std::optional<int> ParseDebugBand(const std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  // toupper lets lower case through: "b" gives 1, returned as 2, since bands count from 1 here.
  const int band = std::toupper(static_cast<unsigned char>(text.front())) - 'A';
  if (band < 0 || band > 3) return std::nullopt;
  return band + 1;
}

}  // namespace q7
